// The comparison entry.
#include "evaluator/compare.h"

#include "datatypes/error.h"
#include "datatypes/logic.h"
#include "evaluator/actions.h"
#include "runtime/stack.h"

namespace xeb::actions {

namespace {

// Reads a three-way answer (negative, zero or positive) against op; any op not listed, including
// equal and strict-equal, tests for zero. For example, an answer of -1 with COMP_LESSER_EQUAL
// gives true.
bool truth(int answer, int op) {
  switch (op) {
    case COMP_NOT_EQUAL: return answer != 0;
    case COMP_LESSER: return answer < 0;
    case COMP_LESSER_EQUAL: return answer <= 0;
    case COMP_GREATER: return answer > 0;
    case COMP_GREATER_EQUAL: return answer >= 0;
    default: return answer == 0;
  }
}

// Equality-like ops answer "not equal" for incomparable values; the others
// raise.
bool equality_like(int op) {
  // Every op from COMP_SAME upward also counts as equality-like.
  return op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL || op >= COMP_SAME;
}

}  // namespace

bool compare_truth(Cell* value1, Cell* value2, int op) {
  auto f = get_action<A_COMPARE>(value1);
  int answer = f(value1, value2, op);
  if (answer == COMPARE_INVALID) {
    if (!equality_like(op)) {
      // The error gets copies of both values.
      Cell a = *value1, b = *value2;
      fire(Err::invalid_compare, &a, &b);
    }
    // For an incomparable pair, not-equal is the only equality-like op that answers true.
    return op == COMP_NOT_EQUAL;
  }
  return truth(answer, op);
}

void compare_args(int op) {
  // The two arguments lie in adjacent cells from the base.
  Cell* base = stack::base();
  logic::box(compare_truth(base, base + 1, op));
}

}  // namespace xeb::actions
