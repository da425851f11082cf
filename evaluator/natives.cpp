// The native table, in index order, and the comparison natives (each one
// call of compare_args).
#include "evaluator/natives.h"

#include "datatypes/native.h"
#include "evaluator/compare.h"
#include "evaluator/native_entries.h"
#include "evaluator/random.h"

namespace xeb::natives {

extern const Entry table[COUNT] = {
#define XEB_X(id, entry, name) entry,
    XEB_NATIVES(XEB_X)
#undef XEB_X
};

void init() {
  static bool done = false;
  if (done) return;
  done = true;
  random::init();  // seeded before any code can draw
  native::table_size = COUNT;
}

// --- Comparison natives ----------------------------------------------------------

void equal_q(bool, const int32_t*) { actions::compare_args(COMP_EQUAL); }
void not_equal_q(bool, const int32_t*) { actions::compare_args(COMP_NOT_EQUAL); }
void strict_equal_q(bool, const int32_t*) { actions::compare_args(COMP_STRICT_EQUAL); }
void lesser_q(bool, const int32_t*) { actions::compare_args(COMP_LESSER); }
void greater_q(bool, const int32_t*) { actions::compare_args(COMP_GREATER); }
void lesser_or_equal_q(bool, const int32_t*) { actions::compare_args(COMP_LESSER_EQUAL); }
void greater_or_equal_q(bool, const int32_t*) { actions::compare_args(COMP_GREATER_EQUAL); }
void same_q(bool, const int32_t*) { actions::compare_args(COMP_SAME); }

}  // namespace xeb::natives
