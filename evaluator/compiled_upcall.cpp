// Calls of a function from C++ (a sort's comparisons, one per pair) run by
// the function's compiled form, with the frame the library's bridge would
// push, in one step: no bridge, no interpreter's body entry, no look-up of
// the form at each call. Anything the bridge's call does otherwise (a trace,
// a form not made yet, a callee of another kind) is left to it.
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "evaluator/compiled.h"
#include "evaluator/compiled_form.h"
#include "evaluator/internal.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::interpreter::compiled {

namespace {

// The form the last function called from here ran by, kept by its body and
// context while nodes keep their numbers: a sort calls the same function
// for every pair, and the form found once serves them all while its
// generation holds (a form dropped or made again has another).
struct Kept {
  Node body = 0, fctx = 0;
  uint32_t compactions = 0;
  Form* form = nullptr;
  uint32_t gen = 0;
};
Kept kept;

// The form to run a call of fn by, when one is at hand and good now; null
// for none (the bridge's call then finds or warms one).
inline Form* form_at_hand(const Cell* fn) {
  const Node body = series::node_of(more_of(fn)), fctx = function::context_of(fn);
  Kept& k = kept;
  Form* g = k.form;
  if (k.body != body || k.fctx != fctx || k.compactions != collector::node_compactions || !g || g->gen != k.gen) {
    g = recent_form(fn);
    // The bridge starts as many slots as the context has: the form's are
    // those (a function's context never grows).
    if (!g || g->slots != context::size(fctx)) return nullptr;
    k = Kept{body, fctx, collector::node_compactions, g, g->gen};
  }
  if (g->stale || g->superseded || g->tmpl >= 0) return nullptr;
  if (g->epoch != stamp::bindings() && !recheck(g)) return nullptr;
  return g;
}

// Whether the arguments are values the callee's typesets take.
inline bool typed_ok(const Form* g, const Cell* args) {
  if (!g->typed) return true;
  for (int32_t k = 0; k < g->arity; k++) {
    const int t = type_of(args + k);
    if (!(g->types[static_cast<size_t>(k)][t >> 3] & (0x80 >> (t & 7)))) return false;
  }
  return true;
}

}  // namespace

bool call(const Cell* name, const Cell* fn, const Cell* args, int32_t count, bool quiet, Cell* out) {
  if (switches::reference || switched_off || trace::tracing || interrupt::is_pending()) return false;
  // A shared method, one made real from a template, a traced or library
  // function: the interpreter's entry to its body knows their ways.
  if (!is_type(fn, T_FUNCTION) ||
      (fn->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY | HDR_SHARED_METHOD | HDR_MADE_FROM)))
    return false;
  if (!is_type(more_of(fn) + 1, T_BLOCK)) return false;  // no call cache yet: the first calls make it
  Form* g = form_at_hand(fn);
  if (!g || g->arity != count || static_cast<int32_t>(g->inits.size()) != g->slots - count || !typed_ok(g, args))
    return false;
  // Room as the form's run checks it, with the callee's cell and frame.
  Cell* start = stack::top();
  Cell* slots = start + 1;
  if (slots + g->top >= stack::ds.end || stack::cs.top + g->frames_max + 2 >= stack::cs.end) return false;

  // The call as the bridge makes it: the callee's copy below its frame, the
  // arguments (copied before anything can allocate: they may lie in the
  // series being sorted), then its other slots as every call starts them.
  *start = *fn;
  for (int32_t k = 0; k < count; k++) slots[k] = args[k];
  const Node fctx = function::context_of(start);
  stack::set_top(slots);
  stack::push_frame(name, frame_flags(FrameType::function), fctx | uint64_t{stack::values_of(fctx)} << 32);
  for (int32_t k = count; k < g->slots; k++) slots[k] = g->inits[static_cast<size_t>(k - count)];
  stack::set_top(slots + g->slots);
  stack::enter_body(fctx);

  {
    // No trace was on: a quiet call's ends with it, however the body ends,
    // as the bridge's quiet calls end theirs.
    struct Done {
      Form* g;
      bool quiet;
      ~Done() {
        g->running--;
        if (quiet) trace::tracing = 0;
      }
    } done{g, quiet};
    g->running++;
    counts.compiled_calls++;
    g->used = collector::collections;
    exec(g, slots, stack::top_frame(), 0);
  }
  if (stack::top() <= slots) stack::set_top(slots + 1);
  if (throwing()) {
    // A return or exit lands on this call; any other exit goes on past it,
    // the stacks as it set them.
    if (pending_throw != ThrowCode::return_value && pending_throw != ThrowCode::exit) {
      *out = fixed_none;
      return true;
    }
    pending_throw = ThrowCode::none;
    stack::cs.throw_origin = nullptr;
    stack::set_top(stack::base() + 1);
  }
  const Cell r = *stack::base();
  stack::unwind_func();
  stack::set_top(start);
  *out = r;
  return true;
}

}  // namespace xeb::interpreter::compiled
