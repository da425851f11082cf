// Comparison: the one entry every comparison in the system goes through,
// turning a type's three-way answer into the truth of a relation.
#pragma once
#include <cstdint>

#include "datatypes/actions.h"
#include "runtime/cell.h"

namespace xeb::actions {

// The truth of value1 op value2. Ordering a pair that cannot be compared
// raises invalid-compare; equality-like ops simply answer false.
bool compare_truth(Cell* value1, Cell* value2, int op);
// Compares the two arguments at the base; a logic! into the result slot.
void compare_args(int op);

}  // namespace xeb::actions
