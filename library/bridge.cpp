// The C++-to-library bridge: a function frame as the interpreter's own calls
// build it, but without the interpreted mark, since the caller is C++.
#include "library/bridge.h"


#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/words.h"
#include "evaluator/compiled.h"
#include "evaluator/interpreter.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::library {

Cell* call(const Cell* name, const Cell* fn, std::span<const Cell> args, uint32_t kind) {
  if (!is_type(fn, T_FUNCTION)) fire(Err::invalid_arg, fn);
  // The callee's copy sits below its frame, so the result can replace it.
  Cell* start = stack::push(fn);
  function::materialize(start);  // args lie outside series buffers
  Cell f = *start;
  stack::push_frame(name, frame_flags(FrameType::function));
  CallFrame* frame = stack::top_frame();
  Node ctx = function::context_of(&f);
  frame->fctx = ctx;
  frame->saved = stack::values_of(ctx);
  int32_t slots = context::size(ctx);
  int32_t given = static_cast<int32_t>(args.size()) < slots ? static_cast<int32_t>(args.size()) : slots;
  for (int32_t i = 0; i < given; i++) stack::push(&args[i]);
  // The other slots as a call from code starts them (refinements false).
  Cell* rest = stack::top();
  interpreter::push_start_slots(start, given);
  Cell* end = rest + (slots - given);  // a context that gained words since: none for them
  while (stack::top() < end) stack::push(&fixed_none);
  stack::set_top(end);
  if (kind && interpreter::trace::tracing) {
    interpreter::trace::RuntimeCallback traced(kind, name, &f);
    interpreter::eval_function(start);
    traced.returned(stack::base());
  } else if (kind) {
    // A callback that begins untraced sends no event and suspends nothing.
    interpreter::eval_function(start);
  } else {
    interpreter::trace::Suspend quiet;
    interpreter::eval_function(start);
  }
  if (throwing()) return nullptr;
  Cell r = *stack::base();
  stack::unwind_func();
  *start = r;
  stack::set_top(start + 1);
  return start;
}

namespace {

// The comparator frames' name, a word bound in the global context: made once
// and kept while it must stay the same, so that a sort's comparisons do not
// each look it up. Its node and slot change only when node compaction
// renumbers the global context or the global context gains a word (which
// moves the binding epoch); a turn of the epoch's clock drops it.
// XEB_NO_COMPILED (set, not 0) makes it afresh each time.
struct KeptName {
  Cell word;
  uint32_t compactions, bindings;
  bool valid = false;
};
KeptName compare_name;
const bool keep_compare_name = !switches::get().no_compiled;

Cell compare_callback_name() {
  KeptName& k = compare_name;
  if (k.valid && k.compactions == collector::node_compactions && k.bindings == stamp::bindings()) return k.word;
  Cell w = words::word(words::W::compare_callback);
  if (keep_compare_name) {
    static const bool hooked = (stamp::on_wrap([] { compare_name.valid = false; }), true);
    (void)hooked;
    k = KeptName{w, collector::node_compactions, stamp::bindings(), true};
  }
  return w;
}

}  // namespace

// No barrier: an error raised in the function unwinds through the sort as
// any error does, and break, continue and throw go on to their targets
// outside it as pending exits (the sort then stops calling and returns).
Cell* compare(Cell* fn, Cell* a, Cell* b) {
  Cell args[2] = {*a, *b};  // a and b may lie in the series being sorted
  Cell name = compare_callback_name();
  Cell* r;
  if (is_type(fn, T_FUNCTION)) {
    r = call(&name, fn, args, interpreter::trace::sort_cb);
  } else {
    // A native, action, routine or operator compares as a function of two
    // arguments does. The call event may run code: the arguments wait on
    // the stack meanwhile, and the name is made again after it.
    Cell* held = stack::push(&args[0]);
    stack::push(&args[1]);
    interpreter::trace::RuntimeCallback traced(interpreter::trace::sort_cb, &name, fn);
    name = compare_callback_name();
    r = interpreter::call_values(fn, &name, held, 2);
    if (r) traced.returned(r);
  }
  return r ? r : const_cast<Cell*>(&fixed_none);  // pending exit: the stacks are its target's
}

bool compare_again(const Cell* fn, const Cell* a, const Cell* b, Cell* out) {
  if (!is_type(fn, T_FUNCTION)) return false;
  const Cell args[2] = {*a, *b};
  const Cell name = compare_callback_name();
  return interpreter::compiled::call(&name, fn, args, 2, false, out);
}

}  // namespace xeb::library
