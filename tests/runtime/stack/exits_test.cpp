// Non-local exits: each pending exit reaching its catching point across
// frames, the try/all barrier, missing targets, errors reaching try, the
// throw origin and what a landing restores.
#include "tests/runtime/stack/stack_fixture.h"

namespace xeb::test {
namespace {

using Exits = Stacks;

// An interpreted call of a word with its arguments pushed.
void call(uint32_t sym, std::initializer_list<int32_t> args, uint32_t flags = frame_flags(FrameType::native)) {
  Cell w = word(sym);
  // FRAME_INTERP is or-ed onto whatever flags are passed, so every frame made here is interpreted;
  // without a third argument its kind is native. The arguments go onto the data stack above that
  // frame's base, in order.
  stack::push_frame(&w, flags | FRAME_INTERP);
  for (int32_t a : args) {
    Cell v = integer(a);
    stack::push(&v);
  }
}

void three_calls() {
  // Three interpreted function frames for symbols 50, 51 and 52, each with its own symbol as its
  // one argument, give the exit ordinary frames to cross on its way to the target.
  for (uint32_t s : {50u, 51u, 52u}) call(s, {static_cast<int32_t>(s)}, frame_flags(FrameType::function));
}

struct PendingCase {
  const char* name;
  FrameType target;
  // Extra flags on the target frame: FRAME_BODY for return and exit, which stop at a body frame,
  // and none for loop targets.
  uint32_t target_flags;
  void (*raise)();
  ThrowCode code;
  bool keeps_value;  // 123 lands in the result slot, else unset
};

const PendingCase kPending[] = {
  {"break", FrameType::loop, 0, [] { stack::throw_break(false, false); }, ThrowCode::break_loop, false},
  {"break_return", FrameType::loop, 0, [] { stack::throw_break(true, false); }, ThrowCode::break_loop, true},
  {"continue", FrameType::loop, 0, [] { stack::throw_break(false, true); }, ThrowCode::continue_loop, false},
  {"return", FrameType::native, FRAME_BODY, [] { stack::throw_exit(true, false); }, ThrowCode::return_value, true},
  {"exit", FrameType::native, FRAME_BODY, [] { stack::throw_exit(false, false); }, ThrowCode::exit, false},
};

class PendingExits : public Stacks, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingExits, LandOnTheirTargetAcrossFrames) {
  const PendingCase& c = GetParam();
  Cell outer = integer(1);
  stack::push(&outer);
  Cell tw = word(40);
  stack::push_frame(&tw, frame_flags(c.target) | c.target_flags);
  CallFrame* target = stack::top_frame();
  Cell* target_base = stack::base();
  // Loop exits are taken at the loop level, and return and exit at the all level. The point is
  // made after the target frame is pushed, so landing keeps that frame.
  CatchPoint point(c.target == FrameType::loop ? CatchLevel::loop : CatchLevel::all);
  // A frame of another kind between, which the exit passes.
  Cell ew = word(41);
  stack::push_frame(&ew, frame_flags(FrameType::eval) | FRAME_INTERP);
  // This walk is pushed after the catch point, so landing must take it off again and bring cycles
  // back to depth 0.
  cycles::push(5);  // a walk the exit interrupts
  three_calls();
  // The 123 pushed here is the value that break_return and return carry into the target's result
  // slot.
  call(60, {123});  // the exit's own call
  c.raise();
  EXPECT_EQ(pending_throw, c.code);
  ASSERT_TRUE(point.takes_pending());
  EXPECT_EQ(stack::top_frame(), target);
  EXPECT_EQ(stack::base(), target_base);
  // The exit itself already cuts frames and cells back to the target before any landing. top
  // equals the target base, so the value written at that base lies at top, not below it.
  EXPECT_EQ(stack::top(), target_base);
  if (c.keeps_value) {
    EXPECT_EQ(get_int(target_base), 123);
  } else {
    EXPECT_EQ(type_of(target_base), T_UNSET);
  }
  EXPECT_EQ(point.land(), c.code);
  EXPECT_FALSE(throwing());
  EXPECT_EQ(cycles::depth(), 0u);
  // The cell pushed below the target frame survives both the exit and the landing.
  EXPECT_EQ(get_int(stack::bottom()), 1);
}

INSTANTIATE_TEST_SUITE_P(Exits, PendingExits, ::testing::ValuesIn(kPending),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exits, DirectExitFromCompiledCodeFindsItsOwnBody) {
  Cell f = word(30);
  stack::push_frame(&f, frame_flags(FrameType::native) | FRAME_BODY);
  Cell v = integer(8);
  stack::push(&v);
  Cell* body_base = stack::base();
  // The only frame is a native body frame, and with both arguments true the exit stops at that top
  // frame. Depth stays 1 and the 8 pushed into it is what sits at its base.
  stack::throw_exit(true, true);
  EXPECT_EQ(pending_throw, ThrowCode::return_value);
  EXPECT_EQ(stack::depth(), 1u);
  EXPECT_EQ(get_int(body_base), 8);
  CatchPoint(CatchLevel::all).land();
}

TEST_F(Exits, ThrowLandsOnCatchWithValueAndName) {
  Cell cw = word(SYM_BODY);
  stack::mark_catch(&cw);
  CallFrame* catch_frame = stack::top_frame();
  Cell* base = stack::base();
  CatchPoint point(CatchLevel::catch_);
  three_calls();
  call(61, {7, 70});  // throw 7 with the name 70
  // After the throw, the thrown value 7 and its name 70 are the two cells at the catch frame's
  // base.
  stack::throw_value(ThrowCode::throw_value);
  EXPECT_EQ(pending_throw, ThrowCode::throw_value);
  EXPECT_EQ(stack::top_frame(), catch_frame);
  EXPECT_EQ(get_int(base), 7);
  EXPECT_EQ(get_int(base + 1), 70);
  EXPECT_EQ(stack::top(), base + 2);
  EXPECT_NE(stack::cs.throw_origin, nullptr);
  point.land();
  // Landing is what clears the origin recorded by the throw.
  EXPECT_EQ(stack::cs.throw_origin, nullptr);
}

// Every exit met by a try/all frame before its target turns into its
// throw-category error there, raised with the stacks as they were.
struct BarrierCase {
  const char* name;
  void (*raise)();
  ThrowError id;
};

const BarrierCase kBarrier[] = {
  {"break", [] { stack::throw_break(false, false); }, ThrowError::break_loop},
  {"continue", [] { stack::throw_break(false, true); }, ThrowError::continue_loop},
  {"return", [] { stack::throw_exit(true, false); }, ThrowError::return_value},
  {"throw", [] { stack::throw_value(ThrowCode::throw_value); }, ThrowError::throw_value},
};

class Barrier : public Stacks, public ::testing::WithParamInterface<BarrierCase> {};

TEST_P(Barrier, TryAllStopsTheExitWithAnError) {
  const BarrierCase& c = GetParam();
  Cell lw = word(40), bw = word(41), cw = word(42), tw = word(43);
  stack::mark_loop(&lw);
  stack::push_frame(&bw, frame_flags(FrameType::native) | FRAME_BODY);
  stack::mark_catch(&cw);
  Cell* try_args_base = stack::base();
  // Each exit's target (the loop, the body frame or the catch frame) lies below the try/all frame,
  // so the try/all frame is always met first.
  stack::mark_try_all(&tw);
  CatchPoint point(CatchLevel::all);
  three_calls();
  call(60, {9, 0});
  // Eight frames: the four marked above, the three function calls and call 60. The error must be
  // annotated at this same depth, before any frame is cut.
  uint32_t depth_at_exit = stack::depth();
  try {
    c.raise();
    FAIL() << "the exit passed the try/all frame";
  } catch (const LangError&) {
    EXPECT_EQ(g_annotated_depth, depth_at_exit);  // raised where the exit was called
    // A throw is reported from its origin: the function that threw.
    EXPECT_EQ(g_where, c.id == ThrowError::throw_value ? 52u : 60u);
    EXPECT_EQ(point.land(), ThrowCode::error);
  }
  // Left are the loop, body and catch frames. Their data base is the catch frame's, recorded
  // before the try/all frame was pushed.
  EXPECT_EQ(stack::depth(), 3u);  // the try/all frame is gone
  EXPECT_EQ(stack::base(), try_args_base);
  EXPECT_EQ(stack::top_type(), T_ERROR);
  // The error id sits in word 2, as the fixture's raise_throw builds it.
  EXPECT_EQ(stack::top_cell()->w2, static_cast<uint32_t>(c.id));
}

INSTANTIATE_TEST_SUITE_P(Exits, Barrier, ::testing::ValuesIn(kBarrier),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exits, MissingTargetsRaiseTheirErrors) {
  const BarrierCase cases[] = {
    {"return", [] { stack::throw_exit(false, false); }, ThrowError::return_value},
    {"break", [] { stack::throw_break(false, false); }, ThrowError::break_loop},
    {"throw", [] { stack::throw_value(ThrowCode::throw_value); }, ThrowError::throw_value},
  };
  for (const BarrierCase& c : cases) {
    // Each case starts from empty stacks, since the previous landing removed its try frame.
    stack::init();
    Cell tw = word(43);
    // Only a plain try frame is pushed, so no loop, body or catch target exists for any case.
    stack::mark_try(&tw);
    call(60, {9, 0});
    try {
      c.raise();
      FAIL() << c.name;
    } catch (const LangError& e) {
      CatchPoint(CatchLevel::all).land();
      EXPECT_EQ(e.error.w2, static_cast<uint32_t>(c.id)) << c.name;
      if (c.id == ThrowError::throw_value) {
        // The fixture's raise_throw copies word 2 of the argument cell into word 3, and the
        // throw's argument is the 9 pushed by call 60.
        EXPECT_EQ(e.error.w3, 9u);  // the thrown value
      }
    }
    EXPECT_EQ(stack::depth(), 0u);
  }
}

TEST_F(Exits, ErrorReachesTryAcrossCompiledCalls) {
  Node ctx = stack_context();
  // Zero in values_of means no compiled call of this context is active.
  stack::values_of(ctx) = 0;
  Cell result = integer(0);
  stack::push(&result);
  Cell tw = word(43);
  stack::mark_native(&tw);  // the try call
  Cell* try_base = stack::base();
  stack::mark_try(&tw);
  CatchPoint point(CatchLevel::all);
  for (int i = 0; i < 3; i++) {
    Cell f = word(30, ctx);
    stack::mark_func(&f, ctx);
    Cell arg = integer(i);
    stack::push(&arg);
    // Each enter_body moves the context's values to the argument just pushed. Three nested calls
    // stack three such positions, which landing has to undo.
    stack::enter_body(ctx);
  }
  call(62, {1, 2});
  try {
    Cell e{T_ERROR, 0, 999, 0};
    stack::throw_error(&e);
  } catch (const LangError& e) {
    EXPECT_EQ(point.land(), ThrowCode::error);
  }
  EXPECT_EQ(g_where, 62u);
  EXPECT_EQ(stack::values_of(ctx), 0u);  // every compiled context got its values back
  // The native try call stays and the try frame goes, so the base returns to the one recorded
  // between them.
  EXPECT_EQ(stack::depth(), 1u);
  EXPECT_EQ(stack::base(), try_base);
  EXPECT_EQ(stack::top_cell()->w2, 999u);
  // This moves the error cell down into the try call's base as its one result.
  stack::keep_error_result();
  EXPECT_EQ(type_of(try_base), T_ERROR);
  EXPECT_EQ(stack::top(), try_base + 1);
}

TEST_F(Exits, UncaughtThrowReportsTheFunctionThatThrew) {
  Cell tw = word(43), f = word(30), body = word(SYM_BODY);
  stack::mark_try(&tw);
  stack::mark_interp_func(&f);
  stack::mark_native(&body);
  call(61, {9, 0});  // throw
  EXPECT_THROW(stack::throw_value(ThrowCode::throw_value), LangError);
  // The error names the interpreted function 30, not the throwing call 61 or the body frame
  // between them. Raising the uncaught error also drops the recorded origin.
  EXPECT_EQ(g_where, 30u);
  EXPECT_EQ(stack::cs.throw_origin, nullptr);
}

TEST_F(Exits, LandingClearsTheThrowOriginForLaterErrors) {
  Cell tw = word(43), cw = word(SYM_BODY);
  stack::mark_try(&tw);
  CatchPoint outer(CatchLevel::all);
  stack::mark_catch(&cw);
  {
    CatchPoint point(CatchLevel::catch_);
    three_calls();
    call(61, {7, 0});
    stack::throw_value(ThrowCode::throw_value);
    point.land();
  }
  // This pops the catch frame, leaving the try frame and the outer point below.
  stack::unwind();  // the catch native returns
  call(31, {}, frame_flags(FrameType::function));
  call(62, {});
  Cell e{T_ERROR, 0, 999, 0};
  EXPECT_THROW(stack::throw_error(&e), LangError);
  // A stale origin from the landed throw would otherwise decide this name.
  EXPECT_EQ(g_where, 62u);
  outer.land();
}

TEST_F(Exits, LandingCutsFramesAndRestoresContextsAndWalks) {
  Node ctx = stack_context();
  stack::values_of(ctx) = 0;
  Cell lw = word(40);
  stack::mark_loop(&lw);
  cycles::push(1);
  CatchPoint point(CatchLevel::all);
  Cell f = word(30, ctx);
  stack::mark_func(&f, ctx);
  Cell arg = integer(1);
  stack::push(&arg);
  stack::enter_body(ctx);
  cycles::push(2);
  cycles::push(3);
  try {
    // Thrown straight past the runtime, so landing alone must do all the cutting.
    throw LangError{};  // raised without unwinding anything
  } catch (const LangError&) {
    point.land();
  }
  EXPECT_EQ(stack::depth(), 1u);
  EXPECT_EQ(stack::values_of(ctx), 0u);
  // Landing keeps the loop frame and the walk pushed before the point, but drops walks 2 and 3 and
  // gives the context its values back.
  EXPECT_EQ(cycles::depth(), 1u);
}

using ExitsDeath = Stacks;

TEST_F(ExitsDeath, AnErrorNoTryCatchesIsPrintedAndEndsWithMinus2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The hook prints the error id and whether the error cell was moved to the bottom of the data
  // stack.
  error_hooks.print_uncaught = [](Cell* e) { fprintf(stderr, "uncaught %u at bottom %d\n", e->w2, e == stack::bottom()); };
  auto raise = [] {
    call(30, {1}, frame_flags(FrameType::function));
    call(62, {});
    Cell e{T_ERROR, 0, 999, 0};
    stack::throw_error(&e);
  };
  // An exit code of 254 is -2 reduced to a byte.
  EXPECT_EXIT(raise(), ::testing::ExitedWithCode(254), "uncaught 999 at bottom 1");
}

TEST_F(ExitsDeath, AnErrorWithAnEmptyCallStackIsUncaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  error_hooks.print_uncaught = [](Cell* e) { fprintf(stderr, "uncaught %u\n", e->w2); };
  auto raise = [] {
    Cell tw = word(43);
    stack::mark_try(&tw);
    // The try frame is popped before the error, so no try is left to catch it.
    stack::unwind();  // the try returned: the call stack is empty again
    Cell e{T_ERROR, 0, 999, 0};
    stack::throw_error(&e);
  };
  EXPECT_EXIT(raise(), ::testing::ExitedWithCode(254), "uncaught 999");
}

}  // namespace
}  // namespace xeb::test
