// What the loop that runs compiled forms shares with its other stages (the
// hand-over to the interpreter, the in-place operations): the activation
// records, the small helpers the loop calls per instruction, kept inline
// here as they were beside the loop, and the rest declared.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/ownership.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "evaluator/actions.h"
#include "evaluator/compare.h"
#include "evaluator/compiled_form.h"
#include "evaluator/internal.h"
#include "evaluator/native_rules.h"
#include "evaluator/natives.h"
#include "evaluator/routines.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"

namespace xeb::interpreter::compiled::running {

// A form's activation: its registers from R, the frame of its call (a loop
// form's: its native's), where its caller goes on (null: the C++ caller of
// exec; the caller's register for the value is then the callee's cell, just
// below R), and its place in the chain of evaluations that errors report
// (near).
struct Act {
  Form* f;
  Cell* R;
  const Ins* ret;
  CallFrame* frame;
  CodeRec rec;  // its pos is only read while its code is set
  // A shared body's run: the owner object's context its words for fields
  // read (corrected by the collector when nodes move), else 0. Its callee
  // at R[-1] is the shared method until the run is made real (make_real).
  // The fields below it are a shared body's run's only, written only when
  // owner is set: every other run leaves them as they were.
  Node owner;
  uint32_t made;   // function::made_count when last found running its template (~0u: not yet)
  uint32_t epoch;  // the binding epoch then
  // A template's run whose frame keeps another context than the template
  // context (a method made real runs the template's form): that context,
  // whose values the run points at its slots too (the template's code reads
  // its own words through it), and what they were, given back when the run
  // ends; else 0.
  Node tctx;
  Off tsaved;
  // A loop form's run that keeps globals (always its exec's first): its
  // registers were written back for a call under way, whose code may set
  // those words; read in again as it returns, never written back till then.
  bool kept_out;
};

// The template context's values pointed at the slots of a's run.
inline void point_template(Act& a, Node tctx) {
  stack::values_of(tctx) = off(a.R);
  if (memory::kept_local.key == tctx) memory::kept_local.key = ~0u;
}
// A run that set them (a.tctx) gives them back as it ends, however it
// ends, unless a frame under it gave them back already (a throw unwinds
// the frames first): they no longer point at its slots then.
inline void leave_template(const Act& a) {
  if (a.owner && a.tctx && stack::values_of(a.tctx) == off(a.R)) [[unlikely]] {
    stack::values_of(a.tctx) = a.tsaved;
    if (memory::kept_local.key == a.tctx) memory::kept_local.key = ~0u;
  }
  // A library function's run called from compiled code, begun untraced,
  // ends as its call through the interpreter ends: untraced again, then any
  // trace on or off asked from inside applied. (A run the interpreter's
  // call started, the first of its exec, ends in that call's own scope.)
  if (a.f->library && a.ret) [[unlikely]] trace::leave_function(0);
}

// A method made real running its template's form: the template context's
// values point at its slots too, until it ends.
[[gnu::noinline]] inline void enter_real(Act& a) {
  a.tctx = a.f->fctx;
  a.tsaved = stack::values_of(a.tctx);
  point_template(a, a.tctx);
}

// The activations under way, in one array that never moves (the chain of
// evaluations points into it): at most one per call frame.
struct Acts {
  Act* a = nullptr;
  // One past the last: the running one is one load away (an index would
  // take the array's address and a multiply at each read).
  Act* e = nullptr;
  size_t size() const { return static_cast<size_t>(e - a); }
  Act& back() { return e[-1]; }
  // A run with no owner (a plain function's); push adds an owner's steps.
  // Field by field: a whole Act built aside and copied is a block move
  // (a slow string instruction) on every call.
  [[gnu::always_inline]] Act& push_plain(Form* f, Cell* R, const Ins* ret, CallFrame* frame) {
    Act& x = *e++;
    x.f = f;
    x.R = R;
    x.ret = ret;
    x.frame = frame;
    x.rec.code = nullptr;
    x.rec.prev = interpreter::code_chain();
    x.rec.lazy = nullptr;
    x.owner = 0;
    interpreter::code_chain() = &x.rec;
    return x;
  }
  // A shared method's run of its template's form, the call's frame given
  // the template's context: nothing made real or ahead for its slot (the
  // caller looked).
  [[gnu::always_inline]] Act& push_clean(Form* f, Cell* R, const Ins* ret, CallFrame* frame, Node owner) {
    Act& x = push_plain(f, R, ret, frame);
    x.owner = owner;
    x.tctx = 0;
    x.made = function::made_count;
    x.epoch = stamp::bindings();
    return x;
  }
  // clean: the callee is a shared method with nothing made real or ahead
  // for its slot (the caller looked): its run starts as the template's.
  [[gnu::always_inline]] Act& push(Form* f, Cell* R, const Ins* ret, CallFrame* frame, Node owner,
                                   bool clean = false) {
    Act& x = push_plain(f, R, ret, frame);
    if (owner) [[unlikely]] {
      x.owner = owner;
      x.tctx = 0;
      if (clean) {
        x.made = function::made_count;
        x.epoch = stamp::bindings();
        if (frame->fctx != f->fctx) enter_real(x);
        return x;
      }
      x.made = ~0u;
      x.epoch = 0;
      if (!function::is_shared(R - 1)) {
        enter_real(x);
      } else if (!function::materialized(R - 1)) {
        // Found running its template now: what the run's first check
        // (left_template) would find. (Its context made ahead, the call's
        // frame has that one, and the template's points at the slots too.)
        if (frame->fctx != f->fctx) enter_real(x);
        x.made = function::made_count;
        x.epoch = stamp::bindings();
      }
    }
    return x;
  }
  void pop_back() { leave_template(*--e); }
  void resize(size_t k) {
    while (size() > k) leave_template(*--e);
  }
};
inline Acts acts;

// The calls of plain functions and shared methods whose code computes on its
// own registers (arithmetic, branches, its words set, the words of the global
// context and of objects read and set, its owner's fields and objects' fields
// through paths read and set, the tests and lookups done in place, blocks
// poked, calls of the same kind) run with their frames written lazily: no
// frame, activation or values pointer of their context is written while
// nothing can look at them. Each such call keeps a record here and holds its
// frame's place on the call stack, and each frame its code pushes (a
// native's, a set-word's, a call's pushed while its arguments run) holds its
// place with the instruction that pushed it, so the depth is the same either
// way. The first instruction that may look (any other; any
// check that fails) has them all written first, in order (write_lazy), and
// then runs as it always does: nothing is done twice, and from there these
// calls run as any other. Nothing they do allocates, so no collection meets
// the places unwritten.
struct Lazy {
  Form* f;           // the callee's form
  Cell* R;           // its registers: its arguments, the callee just below
  const Ins* ret;    // where its caller goes on, past the call; null for a loop's run, the first record, whose
                     // activation is written (frame: the last frame below its own)
  CallFrame* frame;  // its frame's place
  Node owner;        // a shared method's run of its template's form: its owner object's context; else 0
};
struct LazyCalls {
  Lazy* a = nullptr;
  Lazy* e = nullptr;  // one past the last
};
inline LazyCalls lazy;

// A repeat's or a loop's count (an integer or a float) made the rounds'
// counter at c, c[1] their number: false, nothing to run, for none.
inline bool start_count(Cell* c) {
  const int32_t n = natives::loop_rounds(c);
  if (is_type(c, T_FLOAT)) *c = integer::make_cell(n);
  if (n <= 0) return false;
  c[1] = integer::make_cell(n);
  *c = integer::with_value(*c, 0);
  return true;
}

// What the loop does with a pending exit after a call into C++ (or a run of
// the interpreter), for its run whose activations begin at base: landed in
// the activation it targets (a return, or a break or continue of one of its
// loops), or passed on past the activations it unwinds. Sets pc and answers
// go_on when one takes it; exit_exec when it leaves this run.
enum class Step { go_on, returned, exit_exec };
Step land(size_t base, const Ins*& pc);

// The lazy calls' frames, activations and values pointers written, their
// records gone: the activation on top is the last call's.
void write_lazy();
// A field of a lazy run's owner (0: none), or null where its own handler
// looks (a word that is no field: self is read where it is looked for).
inline const Cell* lazy_field(Node owner, const Cell* w) {
  return owner && word_index(w) >= 0 ? owner_value(owner, w) : nullptr;
}
// A word's value cell in a lazy run: the global context's, or another's
// whose values the heap holds (an object's); null where its own handler
// looks (a function's context may be a lazy call's, whose values pointer
// is not set).
Cell* lazy_heap_word(const Cell* w);
inline Cell* lazy_word(const Cell* w) {
  if (word_context(w) == memory::kept.key && word_index(w) >= 0) [[likely]] return memory::kept.cells + word_index(w);
  // (The heap context read last: an object's whose method runs.)
  if (word_context(w) == memory::kept_heap.key && word_index(w) >= 0) return memory::kept_heap.cells + word_index(w);
  return lazy_heap_word(w);
}
// The same for a word of the run's own context too (its slot's register:
// the context's values pointer is not written): a plain function's, or the
// template's context for a run of a template's form (owner).
inline const Cell* lazy_own_word(const Cell* w, const Form* f, Cell* R, Node owner) {
  const int32_t i = word_index(w);
  if (i >= 0 && i < f->arity + static_cast<int32_t>(f->inits.size()) &&
      word_context(w) == (owner ? f->fctx : function::context_of(R - 1)))
    return R + i;
  return lazy_word(w);
}
// A word of a function's context that no lazy call runs in (a closure's
// word of the function that made it, say): its value as the loop reads it,
// through the values pointer the function's running call set; null for
// any other.
const Cell* lazy_outer_word(const Cell* w);
// The same for the global context's words alone (the arithmetic's
// operands: a call there would cost the loop a register).
inline Cell* lazy_global(const Cell* w) {
  return word_context(w) == memory::kept.key && word_index(w) >= 0 ? memory::kept.cells + word_index(w) : nullptr;
}
// The operands of a lazy run's operation with a word for one (ARITHW,
// WARITH and their kin), each word as lazy_word reads it; a null for one
// it does not read. (An operation with one operand: r its literal.)
struct LazyOperands {
  const Cell* l;
  const Cell* r;
};
[[gnu::noinline]] LazyOperands lazy_operands(const Ins& i, const Cell* R, const Cell* K);
// A word set as the loop's SETW sets it, where a lazy run may: the global
// context's or a heap context's no hook watches, neither the value nor the
// one it replaces a callable (the binding epoch stays), the value set;
// false for any other (nothing set).
bool lazy_set(const Cell* w, const Cell* value);
// WARITHKIW's commonest case, in both loops: an integer of the global
// context stepped in place by the literal and set back (the SETW after it
// to be gone past), its value into R[d] and the SETW's; an integer stored
// over an integer moves no binding, and the form's check is the SETW's.
// False, nothing done, for any other.
[[gnu::always_inline]] inline bool global_step(const Ins& i, Cell* R, const Cell* K, const Form* f) {
  const Cell* w = K + i.a;
  if (word_context(w) != memory::kept.key || f->epoch != stamp::bindings()) return false;
  Cell* c = memory::kept.cells + word_index(w);
  int32_t v;
  if (!is_type(c, T_INTEGER) || __builtin_add_overflow(get_int(c), i.b, &v)) return false;
  integer::put_whole(R + i.d, c, v);
  *c = R[i.d];
  R[i.d - 1] = R[i.d];
  return true;
}
// The same, a word of the global context set here.
inline bool lazy_store(const Cell* w, const Cell* value) {
  if (word_context(w) == memory::kept.key && word_index(w) >= 0) [[likely]] {
    Cell* slot = memory::kept.cells + word_index(w);
    if (stamp::callable(type_of(slot)) || stamp::callable(type_of(value)) || is_type(value, T_UNSET)) return false;
    *slot = *value;
    return true;
  }
  return lazy_set(w, value);
}
// The head of a PATH's or a SETPATH's path in a lazy run that no register
// holds: a word's (the head the steps keep) as lazy_word reads it, or, in
// a shared body's field path, its owner's field or the owner for self;
// else null.
inline const Cell* lazy_path_head(const FieldSteps& fs, const Ins* ip, const Cell* K, Node owner) {
  if (fs.head >= 0) return lazy_word(K + fs.head);
  if (!(ip->sub & 1)) return nullptr;
  const Cell* p = K + ip->k;
  const Cell* w = series::buf(p)->cells() + series::head(p);
  const Cell* v = lazy_field(owner, w);
  return v ? v : self_value(w, owner);
}
// The index a lazy run's PATH or SETPATH picks a block's element by: the
// path's integer, or its get-word's value read as lazy_own_word reads it
// (false, n untouched, when that is no integer).
inline bool lazy_pick_index(const FieldSteps& fs, const Ins* ip, const Cell* K, const Form* f, Cell* R, Node owner,
                            int32_t* n) {
  if (fs.picks != 2) {
    *n = fs.pick;
    return true;
  }
  const Cell* p = K + ip->k;
  const Cell* i = lazy_own_word(series::buf(p)->cells() + series::head(p) + 1, f, R, owner);
  if (!i || !is_type(i, T_INTEGER)) return false;
  *n = get_int(i);
  return true;
}
// A call's slots past its arguments started as every call starts them
// (form g's values), then the refinements its path names (site s's) set.
inline void start_call_slots(const Form& g, const Site& s, Cell* args) {
  std::copy(g.inits.begin(), g.inits.end(), args + g.arity);
  for (const auto& [slot, flag] : s.slots) args[slot] = fixed_true;
}
// A form whose calls ran lazily and then wrote their frames this many
// times since the last collection, within one window of 65,536 calls, has
// them written at once until the next: a form that always leaves pays a
// few leaves a window, and one that left only while its callers warmed up
// (when a program makes no garbage, no collection comes) runs lazily again.
constexpr uint32_t kLazyOuts = 8;
inline uint32_t lazy_window_now() { return static_cast<uint32_t>(counts.compiled_calls >> 16); }
// A leave of form f's lazy run counted.
inline void lazy_left(Form* f) {
  if (f->lazy_window != lazy_window_now()) f->lazy_window = lazy_window_now(), f->lazy_outs = 0;
  f->lazy_outs++;
}
// Whether g's calls may run lazily: its leaves this window under kLazyOuts.
inline bool lazy_open(Form* g) {
  if (g->lazy_outs < kLazyOuts) [[likely]] return true;
  if (g->lazy_window == lazy_window_now()) return false;
  g->lazy_window = lazy_window_now();
  g->lazy_outs = 0;
  return true;
}
// Whether a lazy run's CALL may enter form g, its site's, with the
// arguments at args: the checks of the loop's CALL (the form as the site
// knows it and bound as now, room for its slots and frames, its arguments
// of its types), and the form's frames not written too often lately.
inline bool lazy_form_ok(const Site& s, Form* g, const Cell* args) {
  if (g->gen != s.gen || g->superseded || g->epoch != stamp::bindings() ||
      args + g->top >= stack::ds.end || stack::cs.top + g->frames_max + 2 >= stack::cs.end ||
      !lazy_open(g) || interrupt::is_pending())
    return false;
  if (g->typed) {
    for (int32_t k = 0; k < g->arity; k++) {
      const int t = type_of(args + k);
      if (!(g->types[static_cast<size_t>(k)][t >> 3] & (0x80 >> (t & 7)))) return false;
    }
  }
  return true;
}
// A callee a lazy run's CALL may enter that its first two ways do not
// take, looked at as the loop's general way looks: a method made real (run
// by its template's form for its owner, or by a form of its own once
// hot), a shared method whose slot has its context made ahead but is not
// real, a plain function at a method's site; the site's form taken from
// the form last made for the callee when the site knew another. Not a
// closure made in a method's run while a lazy call runs that method (its
// check reads values pointers the call has not written), nor one whose
// body is not yet its own. The form to enter and the owner (0: none), a
// method made real's call counted as that way counts it, and the callee's
// slots past its arguments started (the refinements a path names set); no
// form for any other.
struct LazyCallee {
  Form* g = nullptr;
  Node owner = 0;
};
LazyCallee lazy_callee(Site& s, const Cell* fn, Cell* args);
// Whether a library function (its header's mark) may run lazily: one the
// loop's general way takes, while no trace switch waits to be applied (the
// end of its run applies one, as the end of its call would; in a lazy run
// nothing can ask for one).
inline bool library_lazy(const Cell* fn) { return library_ok(fn) && !trace::switch_request; }
// The same for a callee the loop's general way has looked at (its form the
// site's; clean: a shared method with nothing recorded for its slot).
inline bool lazy_enters(const Cell* fn, bool clean) {
  if ((fn->header & HDR_LIBRARY) && !library_lazy(fn)) return false;
  return !(fn->header & HDR_SHARED_METHOD) || clean || !function::materialized(fn);
}

// The frame of a call whose body this loop runs, with its function context
// fctx and that context's values pointer: pushed now, named by the word
// name, or, pushed already while the arguments ran code, marked as the
// body's. Room for it was checked.
[[gnu::always_inline]] inline CallFrame* body_frame(bool pushed, const Cell* name, Node fctx, Off values) {
  if (pushed) {
    CallFrame* fr = stack::cs.top - 1;
    fr->header |= FRAME_BODY;
    return fr;
  }
  CallFrame* fr = stack::cs.top++;
  uint64_t ctx_sym;  // words 1 and 2 of the name's word cell
  std::memcpy(&ctx_sym, payload(name), 8);
  stack::put_frame(fr, frame_flags(FrameType::function) | FRAME_INTERP | FRAME_BODY, ctx_sym,
                   fctx | uint64_t{values} << 32);
  return fr;
}

// The cells of a frame's name: a word constant, or <anon>.
inline void push_frame_of(const Form* f, Cell* R, const Frame& fr) {
  stack::set_top(R + fr.base);
  // A path's call is named by the word its steps found (kept below it).
  const Cell* name = fr.name == -2 ? R + fr.callee - 3 : &f->k[static_cast<size_t>(fr.name)];
  // A call's frame is of the kind of the callee the call holds now (a site
  // may call another kind than it was decoded for).
  const FrameType t = fr.callee >= 0 && (fr.type == static_cast<uint8_t>(FrameType::function) ||
                                         fr.type == static_cast<uint8_t>(FrameType::native))
                          ? (is_type(R + fr.callee, T_FUNCTION) ? FrameType::function : FrameType::native)
                          : static_cast<FrameType>(fr.type);
  uint64_t fctx_saved = 0;
  if (t == FrameType::function && fr.callee >= 0) {
    const Node fctx = function::call_context(R + fr.callee);
    fctx_saved = fctx | uint64_t{stack::values_of(fctx)} << 32;
  }
  stack::push_frame(name, frame_flags(t) | FRAME_INTERP, fctx_saved);
}

// Pops n frames that are not function frames, giving their bases back.
inline void pop_frames(int32_t n) {
  for (; n > 0; n--) {
    CallFrame* fr = --stack::cs.top;
    stack::set_base(stack::saved_base(fr));
  }
}

// ARGCHK's test: whether the callee at R[i.d] (or K[i.b]) takes R[i.a] for
// the argument whose typeset is its cache's cell i.k (a callee whose cache
// is made at the call is checked there).
inline bool arg_taken(const Ins& i, const Cell* R, const Cell* K) {
  const Cell* more = more_of(i.b >= 0 ? K + i.b : R + i.d);
  if (!is_type(more + 1, T_BLOCK)) return true;
  SeriesBuf* cb = series::buf(more + 1);
  if (i.k >= static_cast<int32_t>(cb->cell_count())) return false;
  const Cell* ts = cb->cells() + i.k;
  return is_type(ts, T_TYPESET) && accepts(ts, type_of(R + i.a));
}

// The hand-over to the interpreter (compiled_resume.cpp).
int32_t materialize(const Form* f, Cell* R, const Deopt& d);
void check_made_args(Act& a, const Deopt& d);
Cell seen(Act& a, const Cell& k);
Cell fresh(Act& a, const Cell& k);
bool closure_here(Act& a, Cell* start);
void retarget(CallFrame* from, Node tctx, Node fctx);
void place(Act& a, const Stmt& st_in, int32_t pos);
[[gnu::noinline]] bool set_through_context(Act& a, const Ins* ip, const Cell& w);
void place_at(Act& a, int32_t x);
bool resume(Act& a, int32_t x, const Ins*& pc, bool walk);
// The same from a copy of the loop's pc: taking pc's own address would keep
// it in memory, a store and a load on every dispatch.
[[gnu::always_inline]] inline bool resume_at(Act& a, int32_t x, const Ins*& pc, bool walk) {
  const Ins* p = pc;
  const bool ok = resume(a, x, p, walk);
  pc = p;
  return ok;
}

// Whether a template's run can no longer go on by the template's form: its
// owner's method made real (here or elsewhere) and its body changed since.
// The interpreter then runs the rest of each block. A method made real
// meanwhile with its body as made goes on here as that function (its
// frame given its context). Looked up again only when some method was made
// real (made_count) or the binding epoch moved (a write into a real
// method's body moves it).
bool left_template(Act& a);
inline bool gone_real(Act& a) {
  if (!a.owner || (a.made == function::made_count && (!a.tctx || a.epoch == stamp::bindings()))) return false;
  return left_template(a);
}

// A kept call's start and end for the run a (see Act::kept_out).
inline void kept_call_out(Act& a) {
  globals_out(a.f, a.R);
  a.kept_out = true;
}
inline void kept_call_in(Act& a) {
  globals_in(a.f, a.R);
  a.kept_out = false;
}
// A run's end, r, the globals the form keeps written back first.
inline Run left_run(const Form* f, const Cell* R, Run r) {
  if (!f->globals.empty()) [[unlikely]] globals_out(f, R);
  return r;
}

// Whether a value is one the interpreter does not take as it is: a callable
// (called), an operator (an error), unset! (an error).
inline bool active(const Cell* v) { return in_types(ACTIVE_TYPES, type_of(v)); }

// The value cell a path's head word reads: in owner for a shared body's
// word for a field (owner 0: none such), else where the word is bound, or
// the object for self; null when it has none.
inline const Cell* head_value(const Cell* w, Node owner) {
  if (owner) return owner_value(owner, w);
  const Cell* v = bound_value(w);
  return v ? v : self_value(w, word_context(w));
}

// The in-place operations and call-site helpers too large to inline
// (compiled_inplace.cpp).
[[gnu::noinline]] bool arith_other(int iop, Cell* out, const Cell* l, const Cell* r);
// Its cases that can neither fail nor allocate: two integers (a division or
// remainder by a divisor the action takes), a float with a number (their
// equality too), and the equality of two words, none or logic values or
// datatypes (a field compared with none or a lit-word).
[[gnu::noinline]] bool arith_pure(int iop, Cell* out, const Cell* l, const Cell* r);
[[gnu::noinline, gnu::cold]] void traced_return(Act& a, const Ins& i, const Site& s);
[[gnu::noinline, gnu::cold]] void traced_path_end(Act& a, const Ins& i, const Site& s, const Cell* value);
int read_path(const Cell* path, Cell* out, Node owner);
[[gnu::noinline]] void keep_steps(FieldSteps& c, const Cell* path, const Cell* v);
// Whether a lazy run's PATH or SETPATH of path (from the head's value hv)
// goes by one kept step: those a collection dropped are learned again here
// first, as the loop's handler learns them after its walk (keep_steps
// allocates nothing).
inline bool lazy_steps(FieldSteps& fs, const Cell* path, const Cell* hv) {
  if (fs.epoch != collector::collections) [[unlikely]] keep_steps(fs, path, hv);
  return fs.n == 1 && fs.epoch == collector::collections;
}
// The callee of a site of f that calls through a path (as CALLEE finds it
// now, name set as path_callee sets it): a method's by the steps the site
// kept, else the long way, the steps then kept for its next call. Out of
// the loop: inlined there, it moved the code of the other instructions.
[[gnu::noinline]] const Cell* site_path_callee(Form* f, const Site& s, const Cell* K, Cell* name, Node owner);
// The same by the kept steps only, from the value of the path's head:
// null where the long way would be taken.
[[gnu::noinline]] const Cell* kept_path_callee(Form* f, const Site& s, const Cell* K, Cell* name, const Cell* head);
[[gnu::noinline]] bool call_path(Act& a, const Ins* ip);
// A point the instruction c failed at handed over to the interpreter (pc
// past c, set to where the code goes on), or, for an operation on values
// the code does not compute (a date and a time, money, pairs), the
// operator called in place as the interpreter calls it, the code going on
// after c. False when an exit is pending.
[[gnu::noinline]] bool resume_or_operate(Act& a, const Ins& c, const Ins*& pc);
// The same from a copy of the loop's pc, as resume_at (pc's own address
// taken would keep it in memory).
[[gnu::always_inline]] inline bool resume_or_operate_at(Act& a, const Ins& c, const Ins*& pc) {
  const Ins* p = pc;
  const bool ok = resume_or_operate(a, c, p);
  pc = p;
  return ok;
}
// A superseded form's run at the top of one of its while loops (a SWPOLL at
// ip): moved to the newer form when that one lays the loop out alike, the
// frames one of them leaves out and the other does not pushed or popped,
// the activation's form and the stack's top set for it; where its code
// goes on, or null to go on here.
[[gnu::noinline]] const Ins* switch_form(Act& a, const Ins* ip);
bool block_at_index(const Cell* path, Node owner, const Cell*& v, const Cell*& el);
// The index cell of a path of a word and an index (an integer, or a
// get-word holding one), or null for any other path.
inline const Cell* index_of_path(const Cell* path) {
  SeriesBuf* pb = series::buf(path);
  const int32_t head = series::head(path);
  if (static_cast<int32_t>(pb->cell_count()) - head != 2 || !is_type(pb->cells() + head, T_WORD)) return nullptr;
  const Cell* el = pb->cells() + head + 1;
  if (is_type(el, T_GET_WORD)) el = bound_value(el);
  return el && is_type(el, T_INTEGER) ? el : nullptr;
}
Form* callee_form(Site& s, const Cell* start, Cell* args);

// Whether the operator of iop takes a char or a pair on its left, among
// the operations char_pair_arith may compute.
inline bool char_pair_left(int iop, const Cell* l) {
  if (!is_type(l, T_CHAR) && !is_type(l, T_PAIR)) return false;
  return (iop & INT_COMPARE) || iop == INT_ADD || iop == INT_SUB || iop == INT_MUL;
}

// The types of left operand each operation (an iop; 0: none) computes in
// place, as inline_left and char_pair_left take them, as a bit set made
// from those rules: an operator's left check is then one load and one test.
inline const std::array<uint64_t, 256> LEFT_IN_PLACE = [] {
  std::array<uint64_t, 256> set{};
  for (int iop = 1; iop < 256; iop++) {
    for (int t = 0; t < 64; t++) {
      const Cell c{static_cast<uint32_t>(t), 0, 0, 0};
      if (inline_left(iop, &c) || char_pair_left(iop, &c)) set[static_cast<size_t>(iop)] |= uint64_t{1} << t;
    }
  }
  return set;
}();

// Two integers added, subtracted or compared, the operations of most loops
// and recursions, and two chars compared, without arith's tests for the
// others; false, out untouched, for any other case (arith decides it).
[[gnu::always_inline]] inline bool quick_arith(int iop, Cell* out, const Cell* l, const Cell* r) {
  if (!is_type(l, T_INTEGER) || !is_type(r, T_INTEGER)) {
    // Two chars compare by their code points, strictly or not (a scanner's
    // tests); anything else is arith's.
    if (!is_type(l, T_CHAR) || !is_type(r, T_CHAR) || (iop & ~(7 | INT_STRICT)) != INT_COMPARE) return false;
  }
  const int32_t a = get_int(l), b = get_int(r);
  if ((iop & ~(7 | INT_STRICT)) == INT_COMPARE) {
    const int outcome = (a > b) - (a < b) + 1;  // 0 lesser, 1 equal, 2 greater
    *out = (iop >> outcome) & 1 ? fixed_true : fixed_false;
    return true;
  }
  int32_t v;
  if (iop == INT_ADD) {
    if (__builtin_add_overflow(a, b, &v)) return false;
  } else if (iop == INT_SUB) {
    if (__builtin_sub_overflow(a, b, &v)) return false;
  } else {
    return false;
  }
  integer::put_whole(out, l, v);
  return true;
}

// The common operations of two numbers, inline: false, out untouched, for
// any other (arith_other's, which may allocate).
// An instruction of a float family (kFloatArith) that met two floats:
// switched to its family's variant for its operation when that is +, -, *
// or / (out of line: rare once the variant runs).
[[gnu::noinline]] void to_float_variant(const Ins& i);

// kQuicken: the instruction at ip (of a float family, or any: others are
// left as they are) switches to its float variant when two floats meet.
template <bool kQuicken = false>
[[gnu::always_inline]] inline bool arith_here(int iop, Cell* out, const Cell* l, const Cell* r,
                                              const Ins* ip = nullptr) {
  if (quick_arith(iop, out, l, r)) [[likely]] return true;
  if (is_type(l, T_FLOAT) && is_type(r, T_FLOAT)) {
    // Two floats: the type stays (an overflow is an infinity), the result
    // made of the left operand's header and the value in one store; an
    // ordering with a NaN holds neither way. The rest is out of line:
    // inlined at every operation, it took registers the dispatch loop needs.
    const double x = get_double(l), y = get_double(r);
    if (iop >= INT_ADD && iop <= INT_DIV) {
      if constexpr (kQuicken) to_float_variant(*ip);
      put_double_from(out, l, iop == INT_ADD ? x + y : iop == INT_SUB ? x - y : iop == INT_MUL ? x * y : x / y);
      return true;
    }
    if ((iop & ~7) == INT_COMPARE && iop != INT_EQ && iop != INT_NE) {
      const int outcome = x < y ? 0 : x > y ? 2 : x == y ? 1 : -1;
      *out = outcome >= 0 && (iop >> outcome) & 1 ? fixed_true : fixed_false;
      return true;
    }
  }
  return false;
}

// The operations of two numbers in place: the common ones inline, the
// others (arith_other) as the interpreter computes them.
template <bool kQuicken = false>
[[gnu::always_inline]] inline bool arith(int iop, Cell* out, const Cell* l, const Cell* r, const Ins* ip = nullptr) {
  return arith_here<kQuicken>(iop, out, l, r, ip) || arith_other(iop, out, l, r);
}

// The same in a lazy call's run: none that may fail or allocate.
template <bool kQuicken = false>
[[gnu::always_inline]] inline bool arith_lazy(int iop, Cell* out, const Cell* l, const Cell* r,
                                              const Ins* ip = nullptr) {
  return arith_here<kQuicken>(iop, out, l, r, ip) || arith_pure(iop, out, l, r);
}

// An integer literal (K[i.k]) added to or subtracted from l, its value
// (negated for a subtraction) kept in i.b: an integer summed with one
// overflow test, any other value as arith computes it (kLazy: arith_lazy).
// The literal's cell is found on that slower way only.
[[gnu::always_inline]] inline bool literal_sum(const Ins& i, const Cell* l, int32_t* v) {
  return is_type(l, T_INTEGER) && !__builtin_add_overflow(get_int(l), i.b, v);
}
template <bool kLazy = false>
[[gnu::always_inline]] inline bool arith_literal(const Ins& i, Cell* out, const Cell* l, const Cell* K) {
  int32_t v;
  if (literal_sum(i, l, &v)) [[likely]] {
    integer::put_whole(out, l, v);
    return true;
  }
  return kLazy ? arith_lazy(i.sub, out, l, K + i.k) : arith(i.sub, out, l, K + i.k);
}

// The same of ARITHKIS, its value stored also into the register of the
// word its set-word sets (j) and where the set-word began (d - 1): the cell
// made once, in registers, for the three stores (copied from the first, it
// and the instruction's fields were read again after each store, which the
// compiler cannot tell apart from them).
template <bool kLazy = false>
[[gnu::always_inline]] inline bool arith_literal_set(const Ins& i, Cell* R, const Cell* K) {
  const int32_t d = i.d, j = i.j;
  const Cell* l = R + i.a;
  int32_t v;
  if (literal_sum(i, l, &v)) [[likely]] {
    uint64_t lo, hi;
    integer::whole_halves(l, v, lo, hi);
    store_halves(R + d, lo, hi);
    store_halves(R + j, lo, hi);
    store_halves(R + d - 1, lo, hi);
    return true;
  }
  if (!arith_literal<kLazy>(i, R + d, l, K)) return false;
  R[j] = R[d];
  R[d - 1] = R[d];
  return true;
}

// The callee a path's call finds now: the head word's value when it is
// the callable itself, else the field its steps reach (words through
// objects, integers through blocks); null when the steps go elsewhere.
// Forced inline: the loop calls it once, on every call through a path.
[[gnu::always_inline]] inline const Cell* path_callee(const Cell* path, int32_t path_at, Cell* name, Node owner) {
  SeriesBuf* pb = series::buf(path);
  const int32_t head = series::head(path);
  if (head >= static_cast<int32_t>(pb->cell_count())) return nullptr;
  const Cell* v = head_value(pb->cells() + head, owner);
  *name = pb->cells()[head];
  for (int32_t i = head + 1; v && i <= path_at; i++) {
    const Cell* el = pb->cells() + i;
    if (is_type(el, T_GET_WORD)) {
      el = bound_value(el);
      if (!el || !is_type(el, T_INTEGER)) return nullptr;
    }
    if (is_type(v, T_OBJECT) && is_type(el, T_WORD)) {
      const Node ctx = object::context_of(v);
      const int32_t index = object::path_field(ctx, el);
      if (index < 0) return nullptr;
      v = context::values(ctx) + index;
      // The call is named by the field's word as its object binds it.
      *name = *el;
      set_word_context(name, ctx);
      set_word_index(name, index);
    } else if ((is_type(v, T_BLOCK) || is_type(v, T_PAREN)) && is_type(el, T_INTEGER)) {
      v = series::pick_cell(v, series::pick_offset(get_int(el)));
    } else {
      return nullptr;
    }
  }
  return v;
}

// Step s of c from v: the field's cell, or null when v is no object of the
// word table kept.
inline Cell* kept_step(const FieldSteps& c, int32_t s, const Cell* v) {
  if (!is_type(v, T_OBJECT)) return nullptr;
  const Node ctx = object::context_of(v);
  Cell* vals;
  if (context::table_of(ctx) != c.table[s] || !(vals = context::heap_values(ctx))) return nullptr;
  return vals + c.index[s];
}
// The cell a path of object fields reaches from v, its head's value, by
// the steps kept at c; null when a step meets another kind of value or
// another word table, or c holds none now.
inline Cell* kept_steps(const FieldSteps& c, const Cell* v) {
  if (c.epoch != collector::collections) return nullptr;
  if (c.n == 1) return kept_step(c, 0, v);  // the common path, no loop
  Cell* at = nullptr;
  for (int32_t s = 0; s < c.n; s++) {
    if (!(at = kept_step(c, s, v))) return nullptr;
    v = at;
  }
  return at;
}

// The value a path instruction's head word reads: its slot of the call's
// own (a), else as the path's walk reads it.
inline const Cell* path_head(const Ins* ip, const Cell* R, const Cell* K, Node owner) {
  if (ip->a >= 0) return R + ip->a;
  const Cell* p = K + ip->k;
  return head_value(series::buf(p)->cells() + series::head(p), owner);
}

// The same, through the head word the steps keep when there is one.
inline const Cell* steps_head(const FieldSteps& fs, const Ins* ip, const Cell* R, const Cell* K, Node owner) {
  if (ip->a >= 0) return R + ip->a;
  if (fs.head >= 0)
    if (const Cell* v = bound_value(K + fs.head)) return v;
  return path_head(ip, R, K, owner);
}

// The value a path's get-word step (b/:i, its second element) reads now,
// or null.
inline const Cell* path_index(const Cell* path) {
  return bound_value(series::buf(path)->cells() + series::head(path) + 1);
}

// Whether a call of fn takes no argument from the code: a function whose
// spec, as its calls have read it, has no fixed argument.
inline bool no_arguments(const Cell* fn) {
  if (!is_type(fn, T_FUNCTION)) return false;
  const Cell* cache = more_of(fn) + 1;
  if (!is_type(cache, T_BLOCK)) return false;
  const uint32_t summary = series::extra(cache);
  return (summary & SPEC_FAST) && spec_arity(summary) == 0;
}

// A set-path of a word holding a block and an index (an integer, or a
// get-word holding one), its frame pushed, its path at base and its value
// above: the value poked in as the path's own step does it, with none of
// the general walk's work cells, its result left on top as that walk
// leaves it. False, nothing done, for any other path, while a trace is on
// (its events), or near the data stack's end (where the walk's own cells
// would meet the limit).
inline bool write_path(Cell* base, Node owner) {
  if (trace::tracing || stack::top() + 32 >= stack::ds.end) return false;
  const Cell *v, *el;
  if (!block_at_index(base, owner, v, el)) return false;
  Cell* cont = stack::push(v);
  Cell* item = stack::push(el);
  const Cell r = *series::path_index(cont, item, base + 1);
  if (throwing()) return true;
  stack::set_top(base + 2);
  stack::push(&r);
  return true;
}

// A set-path of a word holding a block and an index within it (an
// integer, or a get-word holding one), no hook watching the block: value
// stored as the path's step stores it. False, nothing done, for any other.
// v: the head's value as the instruction reads it (its register, for a local).
inline bool poke_path(const Cell* path, const Cell* v, const Cell* value) {
  if (trace::tracing || !v || !is_type(v, T_BLOCK)) return false;
  const Cell* el = index_of_path(path);
  if (!el) return false;
  SeriesBuf* b = series::buf(v);
  const int64_t p = series::pick_in(series::head(v), series::pick_offset(get_int(el)), b->cell_count());
  if (p < 0 || (b->flags & ownership::SER_OWNED)) return false;  // the step's error, or a hook
  stamp::bump(series::node_of(v));
  b->cells()[p] = *value;
  return true;
}

// The ordinal of the block of cases switch picks for value (none: arms),
// by the native's own comparison. May allocate (a comparison), never runs
// code.
inline int32_t pick_arm(const Cell* cases, const Cell* value, int32_t arms) {
  const int32_t j = natives::switch_find(cases, value);
  if (j < 0) return arms;
  const Cell* c = series::buf(cases)->cells();
  int32_t n = 0;
  for (int32_t i = series::head(cases); i < j; i++) n += is_type(c + i, T_BLOCK);
  return n;
}

// The arm a SWITCH picks for a word, an integer or a char by its table
// (Emitter::switch_keys); any other value by the native's own scan.
inline int32_t switch_arm(const Form* f, const Ins* ip, const Cell* value) {
  const TypeId t = type_of(value);
  if (t != T_WORD && t != T_INTEGER && t != T_CHAR) return pick_arm(f->k.data() + ip->k, value, ip->b);
  const int32_t key = t == T_WORD      ? symbol::resolve(word_symbol(value))
                      : t == T_INTEGER ? get_int(value)
                                       : char_::code_point(value);
  for (const auto *e = f->switch_keys.data() + ip->j, *end = e + ip->d; e < end; e++)
    if ((*e)[1] == key && (*e)[0] == t) return (*e)[2];
  return ip->b;
}

// Whether fn, met at a call site now, takes its arguments as the callee the
// site was decoded for: the same function, or one of the same type whose
// arguments are as many and all ordinary, when the site's were. lazy: for
// a lazy run, which allocates nothing: false where fn's spec is not cached.
inline bool same_shape(const Site& s, const Cell* decoded, const Cell* fn, bool lazy = false) {
  const TypeId t = type_of(fn);
  if (!interpreter::callable(t)) return false;
  if (t != s.type) {
    // Another kind of callable: its plain arguments are where the call
    // made them, when they ran no code.
    if (!s.any_kind || !s.refs.empty() || !s.slots.empty()) return false;
  } else {
    if (callable::more_node(fn) == callable::more_node(decoded) || callable::more_node(fn) == s.more) return true;
    // Refinements are found by their places in the callee's spec: another
    // callee's may lie elsewhere.
    if (!s.refs.empty() || !s.slots.empty() || t != T_FUNCTION) return false;
  }
  Cell* more = more_of(fn);
  if (!is_type(more + 1, T_BLOCK)) {
    if (lazy) return false;  // (a lazy run allocates nothing)
    Cell* c = stack::push(fn);
    cache_spec(c);
    more = more_of(c);
    stack::pop(1);
  }
  constexpr uint32_t shape = SPEC_FAST | SPEC_PLAIN | SPEC_ARITY;
  const uint32_t summary = series::extra(more + 1);
  return (s.summary & shape) == (SPEC_FAST | SPEC_PLAIN | static_cast<uint32_t>(s.arity)) &&
         (summary & shape) == (s.summary & shape);
}

// Whether the callee at start takes its fixed arguments' values (above it):
// each as its argument cache's typeset says.
inline bool args_accepted(const Site& s, const Cell* start) {
  const Cell* more = more_of(start);
  if (!is_type(more + 1, T_BLOCK)) return true;  // made at the call: checked there (a function's first call)
  SeriesBuf* cb = series::buf(more + 1);
  const Cell* c = cb->cells();
  const int32_t n = static_cast<int32_t>(cb->cell_count());
  int32_t k = 0, i = 0;
  for (; i < n && k < s.arity; i++) {
    if (is_type(c + i, T_REFINEMENT) || is_type(c + i, T_INTEGER)) break;
    if (!is_type(c + i, T_TYPESET) || arg_class(c + i) == ArgClass::returns) continue;
    if (!accepts(c + i, type_of(start + 1 + k))) return false;
    k++;
  }
  if (s.refs.empty()) return true;
  // A native's refinements the path names: their arguments, where the
  // call has them.
  for (int32_t at = -1; i < n; i++) {
    if (is_type(c + i, T_REFINEMENT)) {
      const int32_t ordinal = cache_ordinal(c + i);
      at = ordinal >= 1 && ordinal <= static_cast<int32_t>(s.refs.size()) ? s.refs[static_cast<size_t>(ordinal - 1)] : -1;
      continue;
    }
    if (at < 0 || !is_type(c + i, T_TYPESET) || arg_class(c + i) == ArgClass::returns) continue;
    if (!accepts(c + i, type_of(start + 1 + at))) return false;
    at++;
  }
  return true;
}

// pick and length? of a string (an index within it) done in place: a
// tokenizer's loop is mostly these.
inline bool string_in_place(SeriesOp op, Cell* start) {
  const Cell* s = start + 1;
  SeriesBuf* b = series::buf(s);
  const int shift = series::shift_of(b);
  const int64_t whole = b->used() >> shift;
  if (op == SeriesOp::length) {
    const int32_t h = series::head(s);
    if (h < 0 || h > whole) return false;  // the action repairs such a head
    *start = integer::make_cell(static_cast<int32_t>(whole - h));
    return true;
  }
  if (op != SeriesOp::pick || !is_type(s + 1, T_INTEGER)) return false;
  const int64_t p = series::pick_in(series::head(s), series::pick_offset(get_int(s + 1)), whole);
  // (Out of range the action answers none.)
  *start = p < 0 ? fixed_none : char_::make_cell(string::get_char(b->head_ptr() + (p << shift), b->unit()));
  return true;
}

// foreach's next value of a string, its walking copy s at head h: the char
// there, as the native's step picks it; false past its tail.
inline bool string_step(const Cell* s, int32_t h, Cell* v) {
  SeriesBuf* b = series::buf(s);
  const int shift = series::shift_of(b);
  if (h < 0 || h >= static_cast<int64_t>(b->used() >> shift)) return false;
  *v = char_::make_cell(string::get_char(b->head_ptr() + (int64_t{h} << shift), b->unit()));
  return true;
}

// The tests, positions, lookups and integer operations tried in place
// (not_ and the ops after it), kept out of line: pick and poke stay
// inlined in the loop.
[[gnu::noinline]] inline bool other_in_place(SeriesOp op, Cell* start) {
  Cell* s = start + 1;
  switch (op) {
    case SeriesOp::not_:
      // Any value but unset! (the native's to take or refuse).
      if (is_type(s, T_UNSET)) return false;
      *start = is_false(s) ? fixed_true : fixed_false;
      return true;
    case SeriesOp::zero_q:
      if (!is_type(s, T_INTEGER)) return false;
      *start = get_int(s) == 0 ? fixed_true : fixed_false;
      return true;
    case SeriesOp::remove:
      // The value at a block's position, by the action's own edit, where no
      // owner is told of it.
      if (!is_type(s, T_BLOCK) || (series::buf(s)->flags & ownership::SER_OWNED)) return false;
      *start = *series::remove(s, nullptr, nullptr);
      return true;
    case SeriesOp::change:
      // One value over the one at a block's position (added at its tail),
      // by the action's own edit, where no owner is told of it; a series,
      // which the action spreads, goes to it.
      if (!is_type(s, T_BLOCK) || (series::buf(s)->flags & ownership::SER_OWNED) || is_type(s + 1, T_UNSET) ||
          series::block_like(type_of(s + 1)))
        return false;
      *start = *block::change(s, s + 1, -1, 0, 1);
      return true;
    case SeriesOp::type_of:
      // Any value's datatype (unset! too, as the native answers it).
      *start = datatype::make_cell(type_of(s));
      return true;
    case SeriesOp::odd_q: case SeriesOp::even_q:
      if (!is_type(s, T_INTEGER)) return false;
      *start = (natives::unary_of(natives::Unary::odd, s) != 0) == (op == SeriesOp::odd_q) ? fixed_true : fixed_false;
      return true;
    case SeriesOp::tail_q:
      // A block or a string, as the action answers for both.
      if (!is_type(s, T_BLOCK) && !is_type(s, T_STRING)) return false;
      *start = series::xs_tail_q(s) ? fixed_true : fixed_false;
      return true;
    case SeriesOp::same_q: {
      // An object's identity, or a word, none, logic value, number or char
      // (the comparison action answers these without failing or
      // allocating; same? of any other is the native's).
      const TypeId t = type_of(s);
      if (t != T_OBJECT && t != T_NONE && t != T_LOGIC && !(t >= T_WORD && t <= T_REFINEMENT) && t != T_INTEGER &&
          t != T_FLOAT && t != T_CHAR)
        return false;
      Cell a = s[0], b = s[1];
      *start = actions::compare_truth(&a, &b, COMP_SAME) ? fixed_true : fixed_false;
      return true;
    }
    case SeriesOp::min: case SeriesOp::max: {
      // Two integers (any other pair is the native's).
      if (!is_type(s, T_INTEGER) || !is_type(s + 1, T_INTEGER)) return false;
      const bool less = get_int(s) < get_int(s + 1);
      *start = (op == SeriesOp::max) == less ? s[1] : s[0];
      return true;
    }
    case SeriesOp::select: {
      // A key's value in a map, or the value after a key in a block, as
      // the action finds it with no refinement (a datatype, a typeset or
      // a series key, which the action matches otherwise, goes to it).
      const TypeId kt = type_of(s + 1);
      if (kt == T_UNSET || !(is_type(s, T_MAP) || (is_type(s, T_BLOCK) && kt != T_DATATYPE && kt != T_TYPESET &&
                                                    !series::block_like(kt))))
        return false;
      *start = *natives::select_in(s, s + 1);
      return true;
    }
    case SeriesOp::absolute: case SeriesOp::negate:
      // A float, its type kept (negate subtracts from zero, as the action
      // does: no negative zero); an integer whose answer fits (the action
      // raises overflow for the least one).
      if (is_type(s, T_FLOAT)) {
        *start = *s;
        put_double(start, op == SeriesOp::negate ? 0.0 - get_double(s) : std::fabs(get_double(s)));
        return true;
      }
      if (!is_type(s, T_INTEGER) || get_int(s) == INT32_MIN) return false;
      *start = *s;
      if (op == SeriesOp::negate || get_int(s) < 0) integer::set_whole(start, -get_int(s));
      return true;
    case SeriesOp::square_root:
      // An integer's or a float's, a float (of a negative number a NaN, as
      // the native gives it); any other type is the native's to refuse.
      if (is_type(s, T_INTEGER)) *start = float_::make_cell(std::sqrt(static_cast<double>(get_int(s))));
      else if (is_type(s, T_FLOAT)) *start = float_::make_cell(std::sqrt(get_double(s)));
      else return false;
      return true;
    case SeriesOp::at: case SeriesOp::skip: case SeriesOp::next: case SeriesOp::back: case SeriesOp::head:
    case SeriesOp::tail: {
      // A block's or a string's position moved, clamped to its ends as
      // the actions move it.
      if (!is_type(s, T_BLOCK) && !is_type(s, T_STRING)) return false;
      Cell r = *s;
      if (op == SeriesOp::head) {
        series::set_head(&r, 0);
      } else if (op == SeriesOp::tail) {
        series::set_head(&r, series::buffer_length(s));
      } else if (op == SeriesOp::next) {
        series::xs_skip(&r, 1);
      } else if (op == SeriesOp::back) {
        series::step_back(&r);
      } else {
        if (!is_type(s + 1, T_INTEGER)) return false;
        series::set_head(&r, series::index_by(s, get_int(s + 1), op == SeriesOp::at ? 1 : 0));
      }
      *start = r;
      return true;
    }
    default:
      return false;
  }
}

// shift of two integers in place, flags its refinements (1 /left, 2
// /logical); any other operand is the native's to refuse.
inline bool shift_in_place(int flags, Cell* start) {
  if (!is_type(start + 1, T_INTEGER) || !is_type(start + 2, T_INTEGER)) return false;
  *start = integer::make_cell(natives::shift_of(get_int(start + 1), get_int(start + 2), flags & 1, flags & 2));
  return true;
}

// pick (none out of range), poke (an index within it) and length? of a
// block done in place, the result at start: what the action gives for
// these values; the other operations tried in place, out of line.
inline bool series_in_place(SeriesOp op, Cell* start) {
  Cell* s = start + 1;
  if (op >= SeriesOp::not_) return other_in_place(op, start);
  if (is_type(s, T_STRING)) return string_in_place(op, start);
  if (!is_type(s, T_BLOCK)) return false;
  SeriesBuf* b = series::buf(s);
  const int64_t whole = b->cell_count();
  if (op == SeriesOp::length) {
    const int32_t h = series::head(s);
    if (h < 0 || h > whole) return false;  // the action repairs such a head
    *start = integer::make_cell(static_cast<int32_t>(whole - h));
    return true;
  }
  if (!is_type(s + 1, T_INTEGER)) return false;
  const int64_t p = series::pick_in(series::head(s), series::pick_offset(get_int(s + 1)), whole);
  if (op == SeriesOp::pick) {
    if (p >= 0) [[likely]] *start = b->cells()[p];
    else *start = fixed_none;  // (the action's answer out of range)
    return true;
  }
  if (p < 0) return false;  // poke's error
  Cell* cell = b->cells() + p;
  if (b->flags & ownership::SER_OWNED) return false;  // a hook or protection looks at the edit
  stamp::bump(series::node_of(s));
  *cell = s[2];
  *start = s[2];
  return true;
}

// A native's refinement table at a site: the site's own when it names
// refinements (sized in full by the decoder), else every one off.
inline const int32_t* refs_of(const Site& s) {
  static constexpr auto none = [] {
    std::array<int32_t, actions::MAX_REFINEMENTS> a{};
    a.fill(-1);
    return a;
  }();
  return s.refs.empty() ? none.data() : s.refs.data();
}

}  // namespace xeb::interpreter::compiled::running
