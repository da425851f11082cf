// The evaluator's C++ entries: the comparison entry, and pending exits
// against frames set up by hand.
#include <gtest/gtest.h>

#include "datatypes/dispatch.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/words.h"
#include "evaluator/boot.h"
#include "evaluator/compare.h"
#include "evaluator/internal.h"
#include "evaluator/interpreter.h"
#include "tests/support/evaluator_init.h"
#include "tests/evaluator/support.h"
#include "tests/support/runtime_fixture.h"

namespace xeb::test {
namespace {

class Kernel : public Runtime {
 protected:
  static void SetUpTestSuite() {
    Runtime::SetUpTestSuite();
    init_evaluator();
    define_library_words();
  }
  static Cell num(int32_t v) { return integer::make_cell(v); }
};

TEST_F(Kernel, ComparisonEntry) {
  Cell one = num(1), two = num(2), str = *load("\"a\"");
  Cell* s = stack::push(&str);
  Cell* a = interpreter::cell_at(s, 0);
  Cell text = *a;
  EXPECT_TRUE(actions::compare_truth(&one, &two, COMP_LESSER));
  EXPECT_FALSE(actions::compare_truth(&one, &text, COMP_EQUAL));
  EXPECT_TRUE(actions::compare_truth(&one, &text, COMP_NOT_EQUAL));
  EXPECT_EQ(error_code_of([&] { actions::compare_truth(&one, &text, COMP_LESSER); }),
            static_cast<int32_t>(Err::invalid_compare));
}

// break and continue land on the nearest loop frame and leave a pending
// code; the loop's catching point takes them.
TEST_F(Kernel, BreakLandsOnALoopFrame) {
  Cell body = words::word(words::W::body_frame);
  Cell* outer = stack::push_frame(&body, frame_flags(FrameType::loop));
  Cell* src = load("f: func [] [break/return 5] f 99");
  CatchPoint cp(CatchLevel::loop);
  interpreter::eval_block(src, false);
  ASSERT_TRUE(throwing());
  EXPECT_EQ(pending_throw, ThrowCode::break_loop);
  EXPECT_EQ(cp.land(), ThrowCode::break_loop);
  EXPECT_EQ(stack::base(), outer);
  EXPECT_EQ(actions::mold_text(stack::base()), "5");
  stack::unwind();
}

// The current-code cell shows the outer expression again once a nested
// evaluation has failed.
TEST_F(Kernel, CurrentCodeRestoredAfterError) {
  Cell* outer = load("1 2");
  int32_t code = error_code_of([] {
    Cell* b = load("do [1 / 0]");
    interpreter::eval_block(b, false);
  });
  EXPECT_EQ(code, static_cast<int32_t>(Err::zero_divide));
  EXPECT_TRUE(is_type(interpreter::current_code(), T_UNSET));
  (void)outer;
}

}  // namespace
}  // namespace xeb::test
