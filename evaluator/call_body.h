// The short call's parts (call_fast's): a call whose arguments are fetched
// by the caller's own means, then the frame, the body and the result
// exactly as every short call makes them.
#pragma once
#include "evaluator/internal.h"
#include "evaluator/compiled.h"
#include "evaluator/routines.h"
#include "runtime/interrupt.h"

namespace xeb::interpreter {

inline Cell* cache_cells(const Cell* fn) { return series::buf(more_of(fn) + 1)->cells(); }
inline int32_t cache_size(const Cell* fn) { return static_cast<int32_t>(series::buf(more_of(fn) + 1)->cell_count()); }

// A function's slots from its cache's cell k on, pushed on the data stack
// as each_start gives them (fn's cache built).
inline void start_slots(const Cell* fn, int32_t k) {
  each_start(cache_cells(fn), k, cache_size(fn), [](const Cell& v) { stack::push(&v); });
}

inline constexpr int32_t kNoRefs[actions::MAX_REFINEMENTS] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                              -1, -1, -1, -1, -1, -1, -1, -1};

// A function's body when it is traced, left out of a trace, or library
// code: the tracing state it runs with is put back on every way out.
[[gnu::noinline]] void run_body_traced(const Cell* fn);
// A pending exit met at the end of a body: return and exit land on this
// frame (their value already in its base); answers false for any other
// code, which passes on.
[[gnu::noinline]] bool land_body_exit();
// A short call starts with tracing off and reports itself as eval_call
// does: a call event before the callee runs when its arguments switched
// tracing on, and a return event after it whenever tracing is on by then
// (the callee may have switched it on). The call is named by its frame's
// word, an anonymous one by the callee; value is the callee or the result.
[[gnu::noinline]] void late_call_event(trace::Event e, Cell* code, int32_t pos, bool named, const Cell* fn,
                                       const Cell* value);
// An argument the spec refuses, in the short call path.
[[gnu::noinline, noreturn]] void refuse_fast(const Cell* fn, const Cell* v, int32_t k);
// An argument missing at the end of the code: an optional last literal
// argument is unset!, anything else raises no-arg.
[[gnu::noinline]] void missing_arg(const Cell* start, int32_t k, ArgClass cls);

// The frame of a native called by the short paths, named by the call's
// word (or anonymous).
[[gnu::always_inline]] inline void push_native_frame(const Cell* name) {
  constexpr uint32_t flags = frame_flags(FrameType::native) | FRAME_INTERP;
  if (name) stack::push_frame(name, flags);
  else stack::push_frame(stack::names.anon, 0, flags);
}

// A native's call ends: its result, left in the frame's base, replaces the
// callee's cell at start (pushed or stored by the mode) and the frame goes.
[[gnu::always_inline]] inline void finish_native(Cell* start, bool push) {
  Cell r = *stack::base();
  stack::unwind();
  *start = r;
  stack::set_top(start + 1);
  if (!push) stack::set_result_trim(start);
}

// The end of a conditional's call: the branch it chose runs (none: its
// result is already set), then its frame closes, unless the branch exits.
// code, pos and name as for the call's events.
[[gnu::always_inline]] inline void run_branch(Cell* branch, Cell* start, bool push, Cell* code, int32_t pos,
                                              const Cell* name) {
  if (branch) {
    eval_block(branch, true);
    if (throwing()) return;
  }
  if (trace::tracing) [[unlikely]] late_call_event(trace::return_, code, pos, name != nullptr, start, stack::base());
  finish_native(start, push);
}


// A function called by a short path: fn_in (read before anything
// allocates) is pushed, its frame opened, fetch(start, pos) pushes its fixed
// arguments and answers the position after them; its refinements, their
// arguments and its locals get their cells, the body runs, and its value
// replaces the callee's cell (pushed or stored by the mode).
// A call from C++ (interp false) opens a frame without the interpreted mark
// and sends no events; a call from code (code, pos) reports itself as
// late_call_event says. An anonymous call from code is not made here: the
// body's value takes the callee's cell, which its return event would show.
template <bool interp = true, typename Fetch>
[[gnu::always_inline]] inline int32_t call_function_with(const Cell* fn_in, Cell* code, int32_t pos, bool push,
                                                         const Cell* name, uint32_t summary, Fetch&& fetch) {
  Cell* start = stack::push(fn_in);
  // The function context's values pointer: saved in the frame, pointed
  // at the arguments for the body, given back after it. Its address is
  // kept while nothing has moved; after a collection the context is found
  // through the frame, which the collector corrects when it moves the
  // context's node (a node held here would go stale).
  Node fctx = function::context_of(start);
  uint32_t moves = memory::moves;
  Off* values = &stack::values_of(fctx);
  constexpr uint32_t flags = frame_flags(FrameType::function) | (interp ? FRAME_INTERP : 0);
  uint64_t fctx_saved = fctx | uint64_t{*values} << 32;
  if (name) stack::push_frame(name, flags, fctx_saved);
  else stack::push_frame(stack::names.anon, 0, flags, fctx_saved);
  CallFrame* frame = stack::cs.top - 1;
  pos = fetch(start, pos);
  if (throwing()) return pos;
  // Every call of a function by a short path passes here: a Ctrl-C waiting
  // halts the command before the body runs.
  if (interrupt::is_pending()) [[unlikely]] {
    if (interrupt::take()) return pos;
  }
  if (summary & (SPEC_REFINE | SPEC_LOCALS)) start_slots(start, spec_arity(summary));
  if (moves != memory::moves) {
    moves = memory::moves;
    values = &stack::values_of(frame->fctx);
  }
  // The caller's kept store comes back when the body ends with nothing
  // moved: every values pointer set meanwhile has been given back.
  memory::KeptCells outer = memory::kept_local;
  *values = off(stack::base());
  memory::kept_local = memory::KeptCells{frame->fctx, stack::base()};
  frame->header |= FRAME_BODY;
  Cell* result = start;
  bool traced = (start->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) || trace::tracing;
  if (traced) [[unlikely]] {
    // Untraced, a library body's compiled run shows nothing a traced run
    // would hide.
    traced = (start->header & (HDR_TRACE | HDR_NO_TRACE)) || trace::tracing || (summary & SPEC_NOT_COMPILED) ||
             !compiled::run(start, stack::base(), start);
  } else if ((summary & SPEC_NOT_COMPILED) || !compiled::run(start, stack::base(), start)) {
    // The body's block takes the callee's cell: nothing reads the callee
    // once its arguments are in (the frame holds its context), and the
    // body's value then lands where the call's result goes.
    *start = *more_of(start);
    eval_block_at(start);
  }
  if (traced) [[unlikely]] {
    // The callee is still in its cell for the call event.
    if (interp && trace::tracing) late_call_event(trace::call, code, pos, name != nullptr, start, start);
    run_body_traced(start);
    result = stack::base();
  }
  if (throwing()) [[unlikely]] {
    if (!land_body_exit()) return pos;
    result = stack::base();  // a return's value
  }
  if (interp && trace::tracing) [[unlikely]]
    late_call_event(trace::return_, code, pos, name != nullptr, start, result);
  // The body left its frame on top.
  if (moves != memory::moves) {
    values = &stack::values_of(frame->fctx);
    outer.key = ~0u;
  }
  Cell r = *result;
  stack::cs.top = frame;
  *values = frame->saved;
  memory::kept_local = outer;
  stack::set_base(stack::saved_base(frame));
  *start = r;
  stack::set_top(start + 1);
  if (!push) stack::set_result_trim(start);
  return pos;
}

// A native, action or routine called by a short path (one of the entries
// given, not null): as call_function_with. A routine reads its fixed
// arguments from the base, as the general call leaves them.
template <typename Fetch>
[[gnu::always_inline]] inline int32_t call_native_with(const Cell* fn_in, natives::Entry native,
                                                       actions::Entry action, routines::Fn routine, Cell* code,
                                                       int32_t pos, bool push, const Cell* name, Fetch&& fetch) {
  Cell* start = stack::push(fn_in);
  push_native_frame(name);
  pos = fetch(start, pos);
  if (throwing()) return pos;
  if (trace::tracing) [[unlikely]] late_call_event(trace::call, code, pos, name != nullptr, start, start);
  if (native) native(false, kNoRefs);
  else if (action) action(kNoRefs);
  else routine();
  if (throwing()) return pos;
  if (trace::tracing) [[unlikely]] late_call_event(trace::return_, code, pos, name != nullptr, start, stack::base());
  finish_native(start, push);
  return pos;
}

}  // namespace xeb::interpreter
