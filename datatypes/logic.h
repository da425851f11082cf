// unset!, none! and logic!: their constructors, the fixed shared cells and
// the truth tests of conditionals. Truth: only none! and a logic! whose flag
// is not 1 are false; where unset! has no truth (logic::truth), it is
// neither.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace xeb {

extern Cell fixed_unset;
extern Cell fixed_none;
extern Cell fixed_true;
extern Cell fixed_false;

inline bool is_false(const Cell* c) {
  return is_type(c, T_NONE) || (is_type(c, T_LOGIC) && c->w1 != 1);
}

namespace unset {
void init();
Cell* push();
}  // namespace unset

namespace none {
void init();
Cell* push_last();
}  // namespace none

namespace logic {
void init();
Cell* box(int flag);
Cell* push(int flag);
inline int get(const Cell* c) { return static_cast<int>(c->w1); }
// A condition's truth for either, case and the loops, where unset! has
// none: 1 true, 0 false, -1 for unset! (their callers raise no-return or
// leave the value to one that does).
inline int truth(const Cell* c) { return is_false(c) ? 0 : is_type(c, T_UNSET) ? -1 : 1; }
}  // namespace logic

}  // namespace xeb
