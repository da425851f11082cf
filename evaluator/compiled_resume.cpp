// The hand-over from a compiled form's run to the interpreter: the frames
// the code left out pushed (a lazy call's too), a shared body's run made
// real, the statement's place for errors, and the rest of a statement (or
// its block) taken over by the interpreter where the code cannot go on;
// and a pending exit landed in the run it targets.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "evaluator/compiled.h"
#include "evaluator/compiled_run.h"
#include "evaluator/internal.h"
#include "evaluator/natives.h"
#include "evaluator/routines.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/throw.h"

namespace xeb::interpreter::compiled::running {

// The callees of the calls open at d that the code writes only as the call
// is taken (a native the form's guards hold, computed in place): written
// now, where the interpreter's evaluation holds them.
static void fill_callees(const Form* f, Cell* R, const Deopt& d) {
  for (int32_t k = 0; k < d.anc_count; k++) {
    const Anc& an = f->ancs[static_cast<size_t>(d.anc_from + k)];
    if (an.kind != AK::call || an.site < 0) continue;
    const Site& s = f->sites[static_cast<size_t>(an.site)];
    if (s.lazy_callee) R[an.h] = f->k[static_cast<size_t>(s.fn)];
  }
}

// The frames of point d left out of the code (those after its real ones),
// pushed as the interpreter's evaluation would have them; answers how many.
int32_t materialize(const Form* f, Cell* R, const Deopt& d) {
  fill_callees(f, R, d);
  for (int32_t i = d.real; i < d.count; i++) push_frame_of(f, R, f->frames[static_cast<size_t>(d.frames_from + i)]);
  return d.count - d.real;
}

// --- A pending exit landed --------------------------------------------------------

// The loop (its entry in the form) whose frame lies depth frames above
// the activation's frame at the point pc was called from, or -1.
static int32_t loop_at(const Act& a, const Ins* pc, int32_t depth) {
  const Ins& call = *(pc - 1);
  const int32_t x = call.x >= 0 ? call.x : call.b;
  if (x < 0) return -1;
  const Deopt& d = a.f->deopts[static_cast<size_t>(x)];
  // The real frames open at the call, in order above the activation's.
  if (depth < 1 || depth > d.count) return -1;
  const Frame& fr = a.f->frames[static_cast<size_t>(d.frames_from + depth - 1)];
  return fr.loop;
}

Step land(size_t base, const Ins*& pc) {
  while (acts.size() > base) {
    Act& a = acts.back();
    CallFrame* t = stack::top_frame();
    if (a.frame && t < a.frame) {
      // Past this activation: its frames are gone; its caller's call is
      // the point it was at.
      if (acts.size() - 1 == base) return Step::exit_exec;
      interpreter::code_chain() = a.rec.prev;
      pc = a.ret;
      acts.pop_back();
      continue;
    }
    const ThrowCode c = pending_throw;
    if ((c == ThrowCode::break_loop || c == ThrowCode::continue_loop) && t && t->type() == FrameType::loop) {
      // One of this activation's loops, if its frame is one the code
      // pushed (a loop form's own loop frame is its activation's).
      const int32_t depth = static_cast<int32_t>(t - (a.frame ? a.frame : stack::cs.bottom));
      const int32_t loop = a.f->loop_form && depth == 0 ? 0 : loop_at(a, pc, depth);
      if (loop >= 0) {
        pending_throw = ThrowCode::none;
        stack::cs.throw_origin = nullptr;
        stack::set_top(a.R + a.f->top);
        const auto& l = a.f->loops[static_cast<size_t>(loop)];
        pc = a.f->code.data() + (c == ThrowCode::break_loop ? l.first : l.second);
        return Step::go_on;
      }
    }
    if ((c == ThrowCode::return_value || c == ThrowCode::exit) && a.frame && !a.f->loop_form) {
      // A return lands on the function's frame (the interpreter's
      // run_body takes it whatever frame its target was).
      pending_throw = ThrowCode::none;
      stack::cs.throw_origin = nullptr;
      Cell v = *stack::base();
      stack::cs.top = a.frame + 1;
      stack::set_base(a.R);
      a.R[0] = v;
      return Step::returned;
    }
    // Not this activation's: it goes.
    if (acts.size() - 1 == base) return Step::exit_exec;
    interpreter::code_chain() = a.rec.prev;
    pc = a.ret;
    acts.pop_back();
  }
  return Step::exit_exec;
}

// --- Lazy calls' frames written ----------------------------------------------------

// The frames a lazy call's run (a) pushed at the places from to to, each
// holding the instruction that pushed it (a native's or a set-word's
// frame, or a call's): written as that instruction writes them, in order,
// so that a call's frame keeps the values pointer of its time.
static void write_pushed(CallFrame* from, CallFrame* to, const Act& a) {
  const Cell* K = a.f->k.data();
  for (CallFrame* p = from; p < to; p++) {
    const Ins* i;
    std::memcpy(&i, static_cast<const void*>(p), sizeof i);
    if (!i->sub) {
      CallFrame* top = stack::cs.top;
      stack::cs.top = p;
      push_frame_of(a.f, a.R, a.f->frames[static_cast<size_t>(i->k)]);
      stack::cs.top = top;
      continue;
    }
    uint64_t ctx_sym;  // words 1 and 2 of the name's word cell
    std::memcpy(&ctx_sym, payload(K + i->a), 8);
    stack::put_frame(p, frame_flags(static_cast<FrameType>(i->d)) | FRAME_INTERP, ctx_sym, 0);
    stack::set_base(a.R + i->b);
  }
}

Cell* lazy_heap_word(const Cell* w) {
  const Node ctx = word_context(w);
  const int32_t i = word_index(w);
  if (!ctx || i < 0 || context::kind_of(ctx) == context::Kind::function) return nullptr;
  Cell* values = context::heap_values(ctx);
  if (!values) return nullptr;
  // Kept for the next words of that context, as the loop's reads keep it
  // (the global context's where a move cleared its key: the lazy handlers
  // read it there).
  if (!switches::reference && !keep_global(ctx, values)) memory::kept_heap = memory::KeptCells{ctx, values};
  return values + i;
}

LazyOperands lazy_operands(const Ins& i, const Cell* R, const Cell* K) {
  switch (i.op) {
    case I::ARITHW: case I::ARITHWJ: return {R + i.a, lazy_word(K + i.k)};
    case I::WARITH: case I::WARITHJ: return {lazy_word(K + i.a), R + i.b};
    case I::WARITHW: case I::WARITHWJ: return {lazy_word(K + i.a), lazy_word(K + i.k)};
    default: return {lazy_word(K + i.a), K + i.k};  // WARITHK, WARITHKJ, WARITHKI, WARITHKJI
  }
}

// Whether a lazy call runs in ctx: one whose frame, once written, points
// ctx's values at its slots (its call's context, or its form's: a
// template's, which a method's run points there too). Until then ctx's
// values pointer is not what the loop would read.
static bool lazy_runs_in(Node ctx) {
  for (const Lazy* c = lazy.a; c < lazy.e; c++)
    if (c->ret && (function::call_context(c->R - 1) == ctx || c->f->fctx == ctx)) return true;
  return false;
}

const Cell* lazy_outer_word(const Cell* w) {
  const Node ctx = word_context(w);
  if (!ctx || word_index(w) < 0 || context::kind_of(ctx) != context::Kind::function || lazy_runs_in(ctx))
    return nullptr;
  return bound_value(w);
}

bool lazy_set(const Cell* w, const Cell* value) {
  const Node ctx = word_context(w);
  const int32_t i = word_index(w);
  if (!ctx || i < 0 || is_type(value, T_UNSET)) return false;
  Cell* slot;
  context::Kind kind = context::Kind::plain;
  if (ctx == memory::kept.key) {
    slot = memory::kept.cells + i;
  } else {
    Cell* values = context::direct_values(ctx, &kind);
    if (!values || kind == context::Kind::function) return false;
    // (The lazy handlers read the global context's words where bound_value
    // keeps them.)
    if (!switches::reference) keep_global(ctx, values);
    slot = values + i;
  }
  if (stamp::callable(type_of(slot)) || stamp::callable(type_of(value))) return false;
  if (kind == context::Kind::object) context::mark_changed(ctx, i);
  *slot = *value;
  return true;
}

LazyCallee lazy_callee(Site& s, const Cell* fn, Cell* args) {
  if ((fn->header & (HDR_TYPE_MASK | HDR_TRACE | HDR_NO_TRACE)) != T_FUNCTION) return {};
  if ((fn->header & HDR_LIBRARY) && !library_lazy(fn)) return {};
  Node fnode = function::more_node(fn), fowner = 0, t = 0;
  bool made = false;
  if (fn->header & HDR_SHARED_METHOD) {
    if (function::materialized(fn)) return {};
    fowner = function::context_of(fn);
  } else if (fn->header & HDR_MADE_FROM) {
    // A closure made in a method's run asks whether that method runs now
    // by the values pointers of its contexts: those a lazy call would have
    // written are not.
    Node ahead = 0, mctx = 0;
    if (function::method_closure_contexts(fn, &ahead, &mctx) && (lazy_runs_in(ahead) || lazy_runs_in(mctx))) return {};
    if (function::made_from(fn, &t, &fowner, function::MadeAsk::look)) fnode = t, made = true;
  }
  Form* g = s.form;
  if (g && s.more != fnode && !function::body_lazy(fn)) {
    if (Form* r = other_callee(s, fnode, fn)) g = r;
  }
  // (A template's form runs for an owner; any other form for none.)
  if (!g || s.more != fnode || (g->tmpl >= 0) != (fowner != 0) || !lazy_form_ok(s, g, args)) return {};
  if (made) function::made_from(fn, &t, &fowner, function::MadeAsk::call);
  start_call_slots(*g, s, args);
  return {g, fowner};
}

void write_lazy() {
  assert(lazy.e > lazy.a);
  Act* caller = &acts.back();
  CallFrame* pushed = nullptr;  // the first place of the run below's own frames
  Node fctx = 0;
  for (const Lazy* c = lazy.a; c < lazy.e; c++) {
    if (!c->ret) {
      // A loop's run: only the frames its code pushed.
      pushed = c->frame + 1;
      continue;
    }
    if (pushed) write_pushed(pushed, c->frame, *caller);
    // As the loop's CALL enters a body: the frame named by the call's word
    // (a method's by the word its path found, kept below the callee), with
    // the context its call runs with (a shared method's: its template's or
    // the one made ahead), then the base and that context's values pointed
    // at the arguments, and the activation (a method made real, or run in a
    // context made ahead, points the template's at them too).
    const Ins* call = c->ret - 1;
    caller->rec.lazy = call;
    const Site& s = caller->f->sites[static_cast<size_t>(call->j)];
    const Cell* name = s.method ? c->R - 4 : &caller->f->k[static_cast<size_t>(s.name)];
    fctx = function::call_context(c->R - 1);
    Off& values = stack::values_of(fctx);
    uint64_t ctx_sym;
    std::memcpy(&ctx_sym, payload(name), 8);
    stack::put_frame(c->frame, frame_flags(FrameType::function) | FRAME_INTERP | FRAME_BODY, ctx_sym,
                     fctx | uint64_t{values} << 32);
    stack::set_base(c->R);
    values = off(c->R);
    caller = c->owner ? &acts.push(c->f, c->R, c->ret, c->frame, c->owner)
                      : &acts.push_plain(c->f, c->R, c->ret, c->frame);
    pushed = c->frame + 1;
  }
  write_pushed(pushed, stack::cs.top, *caller);
  if (!switches::reference && fctx) memory::kept_local = memory::KeptCells{fctx, caller->R};
  lazy.e = lazy.a;
}

// --- Shared bodies made real ----------------------------------------------------
// A shared body's run shows nothing of its template: before the interpreter
// takes over any part of it, or anything looks at its place, the method is
// made real for its owner (function::materialize, as any other need of it
// does), the call goes on with that function's context, and every cell of
// the template the run holds is turned to the same cell of the copy (the
// copy is the template's body copied deeply: each block at the same place).

namespace {

// The template's blocks and contexts against the real method's, for a run
// made real.
struct Realized {
  Node proto, tctx, owner, fctx;
  int32_t fields;
  Node mctx = 0, ahead = 0;  // a closure of a method's run: as its own copy has them
  std::vector<std::pair<Node, Node>> blocks;

  explicit Realized(const Act& a) : owner(a.owner), fctx(function::context_of(a.R - 1)) {
    const function::SharedMethod t =
        function::template_parts(series::node_of(&a.f->k[static_cast<size_t>(a.f->tmpl)]));
    proto = t.prototype;
    tctx = t.context;
    fields = t.fields;
    if (!function::is_shared(a.R - 1)) function::method_closure_contexts(a.R - 1, &ahead, &mctx);
    pair(t.body, series::node_of(function::more(a.R - 1)));
  }
  void pair(Node from, Node to) {
    for (const auto& p : blocks)
      if (p.first == from) return;
    blocks.push_back({from, to});
    SeriesBuf* fb = buf_of(from);
    SeriesBuf* tb = buf_of(to);
    const size_t n = std::min(fb->cell_count(), tb->cell_count());
    for (size_t i = 0; i < n; i++) {
      const Cell* x = fb->cells() + i;
      const Cell* y = tb->cells() + i;
      if (series::block_like(type_of(x)) && !is_type(x, T_HASH) && series::node_of(x) &&
          type_of(x) == type_of(y) && series::node_of(y))
        pair(series::node_of(x), series::node_of(y));
    }
  }
  void map(Cell* c) const {
    const TypeId t = type_of(c);
    if (series::block_like(t) && t != T_HASH) {
      for (const auto& p : blocks)
        if (p.first == series::node_of(c)) {
          set_series_node(c, p.second);
          return;
        }
    } else if (owner_word(c, proto, fields)) {
      set_word_context(c, owner);
    } else if (t >= T_WORD && t <= T_REFINEMENT && word_context(c) == tctx) {
      set_word_context(c, fctx);
    } else if (mctx && t >= T_WORD && t <= T_REFINEMENT && word_context(c) == mctx) {
      set_word_context(c, ahead);
    }
  }
};

// The call's frame given fctx, the context of the method the run stands for
// (made ahead or real): its values are the run's slots, as the template
// context's stay until the run ends (the form's code reads its words
// through it). Nothing when the frame has it already. Allocates nothing.
void take_context(Act& a, Node tctx, Node fctx) {
  CallFrame* fr = a.frame;
  if (fr->fctx == fctx) return;
  a.tctx = tctx;
  a.tsaved = fr->saved;
  fr->fctx = fctx;
  fr->saved = stack::values_of(fctx);
  stack::values_of(fctx) = off(a.R);
  // A call of the same method under way here (its frame pushed while this
  // run held the template's context, the method already real) gives back
  // this run's values when it ends, not those it found when pushed.
  for (CallFrame* q = fr + 1; q < stack::cs.top; q++)
    if (q->fctx == fctx && q->type() == FrameType::function && !q->body()) q->saved = off(a.R);
  memory::kept_local.key = ~0u;
}

// Makes a shared body's run real (nothing when it is, or is no shared
// body's): its method made real, the call's frame given that function's
// context (the template's values given back), its registers turned to the
// copy's cells. Allocates and may collect; moves no node.
[[gnu::noinline]] void make_real(Act& a) {
  if (!a.owner || !function::is_shared(a.R - 1)) return;
  collector::KeepNodes keep;
  const Node tctx = function::shared_context(a.R - 1);
  function::materialize(a.R - 1);
  take_context(a, tctx, function::context_of(a.R - 1));
  const Realized r(a);
  for (Cell *c = a.R, *e = a.R + a.f->top; c < e; c++) r.map(c);
}

}  // namespace

bool left_template(Act& a) {
  Cell* fn = a.R - 1;
  Node t = 0, owner = 0;
  if (function::is_shared(fn)) {
    const Cell* made = function::materialized(fn);
    if (made && !function::made_from(made, &t, &owner, function::MadeAsk::run)) return true;
    if (made) make_real(a);
    // Its context made ahead by another run meanwhile: this one's words
    // of the method's context are its slots too, as the method's call's.
    else if (const Node ahead = function::ahead_context(fn)) take_context(a, function::shared_context(fn), ahead);
  } else if (!is_type(fn, T_FUNCTION) || !function::made_from(fn, &t, &owner, function::MadeAsk::run)) {
    // (A run whose callee is not below its slots, as a hook's: handed over.)
    return true;
  }
  a.made = function::made_count;
  a.epoch = stamp::bindings();
  return false;
}

namespace {

// The last few pairings made, by the copy's body (with its stamp and the
// template's) and the contexts its words are turned to: a method made real
// runs its template's form at each call, and each literal it hands out is
// turned to its own.
struct KeptRealized {
  Node tbody = 0, cbody = 0, owner = 0, fctx = 0;
  uint32_t tstamp = 0, cstamp = 0, moves = 0;
  std::unique_ptr<Realized> r;
};
std::array<KeptRealized, 8> kept_realized;
size_t kept_next = 0;

const Realized& realized(const Act& a) {
  const Node tbody = series::node_of(&a.f->k[static_cast<size_t>(a.f->blocks[0])]);
  const Node cbody = series::node_of(function::more(a.R - 1));
  const Node fctx = function::context_of(a.R - 1);
  for (const KeptRealized& k : kept_realized)
    if (k.r && k.cbody == cbody && k.tbody == tbody && k.owner == a.owner && k.fctx == fctx &&
        k.moves == collector::node_compactions && k.cstamp == stamp::of(cbody) && k.tstamp == stamp::of(tbody))
      return *k.r;
  KeptRealized& k = kept_realized[kept_next++ % kept_realized.size()];
  k = KeptRealized{tbody, cbody, a.owner, fctx, stamp::of(tbody), stamp::of(cbody), collector::node_compactions,
                   std::make_unique<Realized>(a)};
  return *k.r;
}

}  // namespace

// A constant of the form as the run sees it: a shared body's run made
// real first, the template's cell turned to the copy's.
Cell seen(Act& a, const Cell& k) {
  if (!a.owner) return k;
  make_real(a);
  Cell c = k;
  realized(a).map(&c);
  return c;
}

// A constant block that a function maker takes: while the run's method is
// not real, the block the real method would hold there, made ahead for the
// owner with its context (function::real_literal), the call's frame given
// that context; else as seen().
Cell fresh(Act& a, const Cell& k) {
  if (!a.owner || !function::is_shared(a.R - 1) || function::materialized(a.R - 1) || !is_type(&k, T_BLOCK) ||
      series::head(&k) != 0)
    return seen(a, k);
  collector::KeepNodes keep;
  Cell* saved = stack::top();
  const Cell r = *function::real_literal(a.R - 1, &k);
  take_context(a, function::shared_context(a.R - 1), function::ahead_context(a.R - 1));
  stack::set_top(saved);
  return r;
}

// func of the two literal blocks above start (the template's, as loaded)
// in this run: made here, into start, when the run stands for a shared
// method not yet real, with no copy of the body for the owner (the closure
// is made from the literals' template); else false, the two made what the
// call takes (fresh), for that call to make it. Allocates and may collect.
bool closure_here(Act& a, Cell* start) {
  if (!trace::tracing && a.owner && is_type(start, T_NATIVE) &&
      native::index(start) == natives::index(natives::Id::func) && function::is_shared(a.R - 1)) {
    collector::KeepNodes keep;
    Cell* saved = stack::top();
    if (function::push_literal_closure(a.R - 1, start + 1, start + 2)) {
      *start = stack::top()[-1];
      stack::set_top(saved);
      take_context(a, function::shared_context(a.R - 1), function::ahead_context(a.R - 1));
      return true;
    }
  }
  start[1] = fresh(a, start[1]);
  start[2] = fresh(a, start[2]);
  return false;
}

// A function frame pushed for a shared method's call whose method was made
// real since: it keeps the real function's context now (the template's
// values were never taken).
void retarget(CallFrame* from, Node tctx, Node fctx) {
  for (CallFrame* fr = from; fr < stack::cs.top; fr++) {
    if (fr->fctx != tctx || fr->type() != FrameType::function) continue;
    fr->fctx = fctx;
    fr->saved = stack::values_of(fctx);
  }
}

// The statement's place for errors (near): its block's code cell written
// where the interpreter keeps it, and the activation's record pointed at it.
void place(Act& a, const Stmt& st_in, int32_t pos) {
  const Stmt& st = st_in.mode ? a.f->stmts[static_cast<size_t>(st_in.place)] : st_in;
  if (st_in.mode) {
    // An any's or all's expression: the place is the statement around
    // it; its own block's cells are written too (the code keeps neither).
    a.R[st_in.code] = a.R[st_in.code - 1] = seen(a, a.f->k[static_cast<size_t>(st_in.blk)]);
    pos = st.at;
  }
  a.R[st.code] = seen(a, a.f->k[static_cast<size_t>(st.blk)]);
  a.rec.code = a.R + st.code;
  a.rec.pos = pos;
}

// A set-word's store through its context (a change hook may run), the word
// w and the value on the stack as the interpreter's set-word has them, the
// frames the code left out (its own among them) pushed for the hook to see.
// False when an exit is pending.
namespace {
bool store_through_context(Act& a, const Ins* ip, const Cell& w) {
  Cell* R = a.R;
  const int32_t m = materialize(a.f, R, a.f->deopts[static_cast<size_t>(ip->b)]);
  R[ip->d - 1] = w;
  stack::set_top(R + ip->d + 1);
  a.rec.lazy = ip;
  context::set(R + ip->d - 1, R + ip->d);
  if (throwing()) return false;
  pop_frames(m);
  R[ip->d - 1] = R[ip->d];
  return true;
}
}  // namespace

// (A hook may run code that reads or sets the global words a loop form
// keeps in registers: they are written back first and read in again.)
[[gnu::noinline]] bool set_through_context(Act& a, const Ins* ip, const Cell& w) {
  return globals_around(a.f, a.R, [&] { return store_through_context(a, ip, w); });
}

// The place of point x's statement, for a call out of the code.
void place_at(Act& a, int32_t x) {
  const int32_t s = a.f->deopts[static_cast<size_t>(x)].stmt;
  if (s < 0) {
    // A loop form's own step, outside its blocks: the native's place is
    // the interpreter's.
    a.rec.code = nullptr;
    return;
  }
  const Stmt& st = a.f->stmts[static_cast<size_t>(s)];
  place(a, st, st.at);
}

namespace {

// The cells the interpreter's evaluation holds for the constructs open at
// point d that the code does not keep: a native's or an operator's
// function below its frame, a set-word's word, a set-path's path.
void lay_out(Act& act, const Deopt& d) {
  const Form* f = act.f;
  Cell* R = act.R;
  for (int32_t k = 0; k < d.anc_count; k++) {
    const Anc& a = f->ancs[static_cast<size_t>(d.anc_from + k)];
    switch (a.kind) {
      case AK::call:
        if (a.fn >= 0) R[a.h] = f->k[static_cast<size_t>(a.fn)];
        break;
      case AK::infix_done:
        if (a.left_here) R[a.h + 1] = R[a.h];
        R[a.h] = f->k[static_cast<size_t>(a.fn)];
        break;
      case AK::set_word: case AK::set_path:
        R[a.h] = seen(act, f->k[static_cast<size_t>(a.k)]);
        break;
      default:
        break;
    }
  }
}

}  // namespace

// The arguments the calls open at point d have made, checked outermost
// call first as the interpreter's fetch checks each one as it comes: the
// code checks no argument whose later ones only compute, so one of those
// failing, or handed over, meets that check here first, the frames down to
// that call's as the interpreter's are then.
void check_made_args(Act& a, const Deopt& d) {
  const Form* f = a.f;
  Cell* R = a.R;
  fill_callees(f, R, d);
  // A call's cache made now, or the error, is pushed above the registers
  // (the frames pushed for the point may have left the top among them).
  Cell* const top = stack::top();
  if (top < R + f->top) stack::set_top(R + f->top);
  // The calls around the point's block first (their arguments came first).
  if (d.stmt >= 0) {
    const int32_t around = f->stmts[static_cast<size_t>(d.stmt)].around;
    if (around >= 0) check_made_args(a, f->deopts[static_cast<size_t>(around)]);
  }
  for (int32_t k = 0; k < d.anc_count; k++) {
    const Anc& an = f->ancs[static_cast<size_t>(d.anc_from + k)];
    if (an.kind != AK::call || an.site < 0 || an.done <= 0) continue;
    Cell* start = R + an.h;
    if (!stamp::callable(type_of(start))) continue;
    const int32_t param = interpreter::refused_given(start, an.done);
    if (param < 0) continue;
    CallFrame* base = a.frame ? a.frame + 1 : stack::cs.bottom;
    for (int32_t i = 0; i < d.count; i++) {
      if (f->frames[static_cast<size_t>(d.frames_from + i)].callee != an.h) continue;
      if (stack::cs.top > base + i + 1) pop_frames(static_cast<int32_t>(stack::cs.top - (base + i + 1)));
      break;
    }
    if (d.stmt >= 0) place(a, f->stmts[static_cast<size_t>(d.stmt)], f->stmts[static_cast<size_t>(d.stmt)].at);
    const Cell name = f->k[static_cast<size_t>(an.k)];
    interpreter::refuse_given(start, &name, param);
  }
  stack::set_top(top);
}

// Back in the code after st's block. Where the check the code met there
// was dropped (every way in from the code reaches it checked), the
// hand-back makes it; when it fails, the moves before it are made and the
// hand-over is at its point.
static bool after_block(Act& a, const Stmt& st, const Ins*& pc) {
  Form* f = a.f;
  if (st.after_x < 0 || ((f->epoch == stamp::bindings() || recheck(f)) && !(st.after_owned && gone_real(a))))
    return true;
  const int32_t x = st.after_x;
  for (int32_t m = st.after_moves; m > 0; m--, pc++) a.R[pc->d] = a.R[pc->a];
  return resume(a, x, pc, false);
}

// Hands the rest of the statement at point x to the interpreter: the frames
// the code left out pushed, the constructs open around the point taken over
// one by one, innermost first, from where the last one ended. The code then
// goes on at the next statement when the statement ended where it expected
// and the form still holds, else the interpreter runs the rest of the
// statement's block too and the code goes on after the block. walk: the
// instruction is a WALK, whose expression the interpreter evaluates first;
// when that ends where expected, the code goes on at the next instruction.
// Sets pc; false when a pending exit is left.
namespace {
bool hand_over(Act& a, int32_t x, const Ins*& pc, bool walk) {
  if (!walk) counts.handovers++;
  Form* f = a.f;
  Cell* R = a.R;
  const Deopt& d = f->deopts[static_cast<size_t>(x)];
  const Stmt& st = f->stmts[static_cast<size_t>(d.stmt)];
  const int32_t expected = walk ? (pc - 1)->k : -1;
  if (d.walk == -4) {
    // A block's end, its statements run here: a trace started meanwhile
    // sees its last statement and its end; the code goes on.
    if (trace::tracing) {
      place(a, st, st.at);
      Cell* code = R + st.code;
      trace::fire(trace::expr, code, st.end, nullptr, R + st.h);
      trace::fire(trace::exit, code, static_cast<int32_t>(series::buf(code)->cell_count()), nullptr, R + st.h);
    }
    return true;
  }
  fill_callees(f, R, d);
  // The interpreter runs the owner's own copy of a shared body, and calls
  // the shared methods the point's calls hold as the functions they stand
  // for (their frames, pushed or to push, with those functions' contexts).
  make_real(a);
  for (int32_t k = 0; k < d.anc_count; k++) {
    const Anc& an = f->ancs[static_cast<size_t>(d.anc_from + k)];
    if (an.kind != AK::call || !function::is_shared(R + an.h)) continue;
    const Node tctx = function::shared_context(R + an.h);
    function::materialize(R + an.h);
    retarget(a.frame ? a.frame + 1 : stack::cs.bottom, tctx, function::context_of(R + an.h));
  }
  const int32_t m = materialize(f, R, d);
  place(a, st, st.at);
  if (d.checks) check_made_args(a, d);
  Cell* code = R + st.code;
  int32_t end = st.end_blk;
  int32_t pos;
  bool rest = false;
  if (d.walk == -3) {
    // At its block's start: the whole block to the interpreter, as it is
    // now (its events, when a trace is on, as its own run sends them).
    stack::set_top(code + 1);
    eval_block_at(code);
    if (throwing()) return false;
    R[st.h] = *code;
    CallFrame* own = (a.frame ? a.frame + 1 : stack::cs.bottom) + st.real;
    if (stack::cs.top > own) pop_frames(static_cast<int32_t>(stack::cs.top - own));
    stack::set_top(R + f->top);
    pc = f->code.data() + st.after;
    return after_block(a, st, pc);
  }
  if (d.walk == -2) {
    // At a statement's start, after the one before it ran here: the
    // interpreter looks for operators after that one's value as the words'
    // values are now (it may go on past this statement's start), then takes
    // the rest of the block. A trace on now sees the statement before end.
    rest = true;
    if (d.stmt > 0 && f->stmts[static_cast<size_t>(d.stmt - 1)].blk == st.blk) {
      const Stmt& prev = f->stmts[static_cast<size_t>(d.stmt - 1)];
      place(a, prev, prev.at);  // the operators found belong to the statement before
      pos = prev.end;
      stack::set_top(R + prev.h + 1);
      pos = eval_infix(code, pos, end, true, R + prev.h);
      if (throwing()) return false;
      if (trace::tracing) trace::fire(trace::expr, code, pos, nullptr, R + prev.h);
    } else {
      pos = st.at;
    }
  } else {
    lay_out(a, d);
    if (d.walk >= 0) {
      stack::set_top(R + d.walk_h);
      pos = eval_value(code, d.walk, end, d.walk_no_infix, true, false);
      if (throwing()) return false;
      if (walk && pos == expected) {
        pop_frames(m);
        stack::set_top(R + f->top);
        return true;
      }
    } else {
      pos = d.anc_count ? f->ancs[static_cast<size_t>(d.anc_from + d.anc_count - 1)].pos : st.end;
    }
    // The operators after a value the interpreter takes with its value
    // (an argument, a set-word's value, a statement): looked for again, as
    // the words' values are now.
    const auto lookahead = [&](Cell* v) {
      stack::set_top(v + 1);
      pos = eval_infix(code, pos, end, true, v);
    };
    for (int32_t k = d.anc_count - 1; k >= 0; k--) {
      const Anc& an = f->ancs[static_cast<size_t>(d.anc_from + k)];
      Cell* at = R + an.h;
      switch (an.kind) {
        case AK::call: {
          Cell* path = nullptr;
          int32_t path_at = 0;
          if (an.site >= 0) {
            const Site& s = f->sites[static_cast<size_t>(an.site)];
            if (s.path >= 0) {
              R[an.h - 5] = seen(a, f->k[static_cast<size_t>(s.path)]);  // the path's cell, where the walk keeps it
              path = R + an.h - 5;
              path_at = s.path_at;
            }
          }
          // Its argument under way (the expression just taken, or the
          // construct just resumed) is in place too.
          const bool child = k < d.anc_count - 1 || d.walk >= 0;
          const int32_t given = an.done + (child ? 1 : 0);
          if (given > 0) {
            lookahead(at + given);
            if (throwing()) return false;
          }
          Cell name = f->k[static_cast<size_t>(an.k)];
          pos = resume_call(at, &name, code, pos, end, given, path, path_at);
          if (path && trace::tracing && !throwing()) {
            // A path's walk ends with its call, and its value is produced
            // at the path's place (a trace started meanwhile sees both).
            const Site& s = f->sites[static_cast<size_t>(an.site)];
            trace::event(trace::exit, path, static_cast<int32_t>(series::buf(path)->cell_count()), nullptr, at);
            if (!throwing()) trace::event(trace::push, code, s.at, nullptr, at);
          }
          break;
        }
        case AK::infix_left:
          stack::set_top(at + 1);
          pos = eval_infix(code, pos, end, true, at);
          break;
        case AK::infix_done:
          pos = resume_infix(at, code, pos, end);
          break;
        case AK::set_word:
          lookahead(at + 1);
          if (throwing()) return false;
          finish_set_word(at, code, pos);
          break;
        case AK::set_path:
          lookahead(at + 1);
          if (throwing()) return false;
          finish_set_path(at, code, pos);
          break;
        case AK::move:
          *at = R[an.done];
          stack::set_top(at + 1);
          break;
      }
      if (throwing()) return false;
    }
    lookahead(R + st.h);
    if (throwing()) return false;
  }
  // Back to the frames around the statement.
  CallFrame* own = (a.frame ? a.frame + 1 : stack::cs.bottom) + st.real;
  if (stack::cs.top > own) pop_frames(static_cast<int32_t>(stack::cs.top - own));
  if (trace::tracing && !rest) trace::fire(trace::expr, code, pos, nullptr, R + st.h);
  if (!rest && pos == st.end && !f->stale && !gone_real(a) && (f->epoch == stamp::bindings() || recheck(f))) {
    stack::set_top(R + f->top);
    pc = f->code.data() + st.next;
    return true;
  }
  if (st.mode) {
    // An expression of a native's own walk (any's, all's, a case's
    // condition): its value tested and the rest of the walk taken as the
    // native takes it, on the frames around the expression (those the code
    // left out pushed again), its value where the code reads it.
    for (int32_t i = st.real; i < st.open; i++) push_frame_of(f, R, f->frames[static_cast<size_t>(d.frames_from + i)]);
    if (st.mode == 3) {
      natives::case_rest(code, pos, end, R + st.h - 1);
    } else if (st.mode == 4) {
      stack::set_top(R + st.h + 1);
      natives::reduce_rest(code, pos, end, R + st.code + 1);
    } else {
      natives::any_all_rest(st.mode == 2, code, pos, end, R + st.h);
    }
    if (throwing()) return false;
    pop_frames(st.open - st.real);
    stack::set_top(R + f->top);
    pc = f->code.data() + st.after;
    return after_block(a, st, pc);
  }
  if (pos < end) {
    // The rest of the block, on the frames around it as the native's walk
    // has them (those the code left out pushed again).
    for (int32_t i = st.real; i < st.open; i++) push_frame_of(f, R, f->frames[static_cast<size_t>(d.frames_from + i)]);
    walk_rest(code, pos, end, R + st.h);
    if (throwing()) return false;
    pop_frames(st.open - st.real);
  }
  // The block ends: a trace on now sees it end.
  if (trace::tracing) trace::fire(trace::exit, code, static_cast<int32_t>(series::buf(code)->cell_count()), nullptr, R + st.h);
  stack::set_top(R + f->top);
  pc = f->code.data() + st.after;
  return after_block(a, st, pc);
}
}  // namespace

// (The interpreter's run may read and set the global words a loop form
// keeps in registers: they are written back first and read in again.)
bool resume(Act& a, int32_t x, const Ins*& pc, bool walk) {
  const bool ok = globals_around(a.f, a.R, [&] { return hand_over(a, x, pc, walk); });
  if (!a.f->globals.empty()) a.kept_out = false;  // (read in again: a kept call's own hand-back)
  return ok;
}

}  // namespace xeb::interpreter::compiled::running

namespace xeb::interpreter {

void resolve_place(CodeRec* r) {
  using namespace compiled;
  using namespace compiled::running;
  Act* a = reinterpret_cast<Act*>(reinterpret_cast<char*>(r) - offsetof(Act, rec));
  const Ins* i = static_cast<const Ins*>(r->lazy);
  r->lazy = nullptr;
  const bool on_x = i->op == I::NEXT || i->op == I::STEP || i->op == I::RETEV || i->op == I::FRESET || i->op == I::RMSTEP;
  const int32_t x = on_x ? i->x : i->b;
  if (x >= 0) place_at(*a, x);
}

}  // namespace xeb::interpreter

namespace xeb::interpreter::compiled {

// The activations under way, for the rest of the evaluator and the collector.
using running::acts;
using running::lazy;

void abandon() {
  acts.e = acts.a;
  if (lazy.a) lazy.e = lazy.a;
}

void redirect_owners() {
  for (size_t i = 0; i < acts.size(); i++) {
    if (acts.a[i].owner) collector::redirect(&acts.a[i].owner);
    if (acts.a[i].owner && acts.a[i].tctx) collector::redirect(&acts.a[i].tctx);
  }
}

// Each run waiting on a compiled call has the registers its code has not
// written on the way to that call cleared (Form::unwritten).
void clear_unwritten() {
  if (!acts.a) return;
  for (const running::Act* b = acts.a + 1; b < acts.e; b++) {
    if (!b->ret) continue;  // (called from C++: the run below is not its caller)
    const running::Act& a = b[-1];
    const Form* f = a.f;
    const Ins* call = b->ret - 1;
    if (f->entered_mid || f->unwritten.empty() || call < f->code.data() || call >= f->code.data() + f->code.size() ||
        (call->op != I::CALL && call->op != I::CALLK) || static_cast<size_t>(call->j) >= f->unwritten.size() ||
        b->R != a.R + call->d + 1)
      continue;
    uint64_t m = f->unwritten[static_cast<size_t>(call->j)];
    if (a.rec.code) m &= ~f->code_cells;  // (an error's place reads that one)
    for (; m; m &= m - 1) a.R[std::countr_zero(m)] = fixed_unset;
  }
}

void touch_running() {
  for (size_t i = 0; i < acts.size(); i++) acts.a[i].f->used = collector::collections;
}

}  // namespace xeb::interpreter::compiled
