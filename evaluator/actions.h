// Action dispatch: the generic entry of each of the 62 actions (what an
// action! value calls: arguments on the data stack, refinements as stack
// positions), the few direct entries other modules call (explicit cells and
// flags), and the slot lookup by the first argument's type.
#pragma once
#include <cstdint>

#include "datatypes/actions.h"
#include "runtime/cell.h"

namespace xeb::actions {

// A generic entry: the fixed arguments from the arguments base, one integer
// per refinement in spec order (-1 absent, else the stack position of its
// first argument, counted from the base); the result is left in the base.
using Entry = void (*)(const int32_t* refs);

constexpr int MAX_REFINEMENTS = 16;  // the most any native or action has is 12

void init();  // fills the entry table; after every datatype registered
extern Entry entries[ACTION_COUNT];  // read inline by the interpreter's calls
inline Entry entry(int action) { return action >= 1 && action <= ACTION_COUNT ? entries[action - 1] : nullptr; }  // 1..62; null for 7, 8 and 9

// The slot of the action for the value's type, never 0: an unsupported slot
// raises expect-arg naming the caller, the type and its first argument.
act::AnyFn get_action_by_type(int type, const Cell* value, Action a);
inline act::AnyFn get_action(const Cell* value, Action a) { return get_action_by_type(type_of(value), value, a); }
act::AnyFn get_action_arg(Action a);  // by the first argument at the base
template <Action A>
act::Sig<A>* get_action(const Cell* value) {
  return reinterpret_cast<act::Sig<A>*>(get_action(value, A));
}
template <Action A>
act::Sig<A>* get_action_by_type(int type, const Cell* value) {
  return reinterpret_cast<act::Sig<A>*>(get_action_by_type(type, value, A));
}
// Slot 7; raises bad-path-type2 (no path) or bad-path-type.
act::EvalPath* get_path_action(const Cell* value, const Cell* path, const Cell* element, int32_t index);

// Direct entries, for the evaluator's and the library's own modules: fixed
// arguments as cells, then per refinement a flag or an argument cell (null
// when absent), in spec order.
namespace direct {
Cell* reflect(Cell* value, Cell* field);
// form writes into buffer (a string on a root); answers the budget left.
int form(Cell* value, Cell* buffer, Cell* arg, int part);
// part: a count (-1 all); dup: a count (1 by default); last: 1 append, 0 insert.
Cell* insert(Cell* series, Cell* value, int part, int only, int dup, int last);
Cell* change(Cell* series, Cell* value, int part, int only, int dup);
Cell* copy(Cell* value, Cell* result, Cell* part, int deep, Cell* types);
Cell* pick(Cell* series, int index, Cell* boxed);
Cell* remove(Cell* series, Cell* part, Cell* key);
}  // namespace direct

}  // namespace xeb::actions
