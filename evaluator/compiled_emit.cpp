// Emitting a decoded body's instructions. Each value is made at the height
// where the interpreter's evaluation would push it, inside the frames the
// interpreter would have pushed around it: a construct whose extent runs
// code of its own pushes its frame for real (FPUSH) as the interpreter
// does; one that runs none leaves it out, and a point that hands over to the
// interpreter pushes it then. Each point that may hand over records the
// constructs open around it (Anc) so the interpreter can take them over.
#include <algorithm>

#include "datatypes/actions.h"
#include "datatypes/char.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/words.h"
#include "evaluator/compiled_decode.h"
#include "evaluator/internal.h"
#include "evaluator/native_rules.h"
#include "evaluator/routines.h"
#include "runtime/frames.h"

namespace xeb::interpreter::compiled {

namespace {

// Whether the set-word k of the form sets a word the form leans on (one
// of its guards: an operator, a native called by name).
bool sets_guard(const Form& f, int32_t k) {
  const Cell* w = &f.k[static_cast<size_t>(k)];
  for (size_t g = 0; g + 1 < f.guards.size(); g += 2) {
    const Cell* gw = &f.k[static_cast<size_t>(f.guards[g])];
    if (word_context(gw) == word_context(w) && word_index(gw) == word_index(w)) return true;
  }
  return false;
}

// Whether e or an expression in it writes into a block in place (a lazy
// poke or append) or sets a word the form leans on: no code runs there,
// but the block written may be the form's own and the word's new value
// leaves the form stale, so the code after the construct checks the form
// as after one that runs code (the store hands over the rest of its own
// block only; the blocks around it would go on in the stale form).
bool edits(const Form& f, Expr* e) {
  if (!e) return false;
  if (e->edits >= 0) return e->edits;
  bool w = e->lazy == 2 || (e->kind == EK::setw && sets_guard(f, e->k)) || edits(f, e->a) || edits(f, e->b);
  for (Expr* a : e->args) w = w || edits(f, a);
  for (const Blk* b : e->blocks)
    if (b)
      for (Expr* x : b->stmts) w = w || edits(f, x);
  for (const Blk* b : e->arms)
    for (Expr* x : b->stmts) w = w || edits(f, x);
  e->edits = w;
  return w;
}

struct Emitter {
  Form& f;
  std::vector<Anc> anc;
  struct Open {
    Frame fr;
    bool real;
  };
  std::vector<Open> open;
  std::vector<Anc> point_ancs;  // a point's, before they are shared
  std::vector<Frame> point_frames;
  int32_t stmt = -1;
  std::vector<int32_t> pending;  // instructions whose x is the point after their expression
  struct LoopCtx {
    size_t open_at;  // open.size() with the loop's own frame open
    Reg result;      // the loop frame's base: a break's value
    std::vector<int32_t> breaks, continues;
  };
  std::vector<LoopCtx> loops;
  int32_t body_word = -1, set_path_word = -1;
  int32_t unset_k = -1, none_k = -1;
  // A statement whose value the next one drops unread (none but its
  // block's last).
  const Expr* dropped = nullptr;

  // A shared body's prototype and its fields then (owner_word).
  Node proto = 0;
  int32_t fields = 0;

  explicit Emitter(Form& form) : f(form) {
    if (f.tmpl >= 0) {
      const function::SharedMethod t = function::template_parts(series::node_of(&f.k[static_cast<size_t>(f.tmpl)]));
      proto = t.prototype;
      fields = t.fields;
    }
    body_word = konst(words::word(words::W::body_frame));
    // The set-path frame's name, bound to no context.
    set_path_word = konst(Cell{T_WORD, 0, static_cast<uint32_t>(words::sym(words::W::set_path)), static_cast<uint32_t>(-1)});
    unset_k = konst(fixed_unset);
    none_k = konst(fixed_none);
  }

  int32_t konst(const Cell& c) {
    f.k.push_back(c);
    return static_cast<int32_t>(f.k.size()) - 1;
  }
  // Whether constant k is a word for a field of the running call's owner.
  bool owned(int32_t k) const { return k >= 0 && owner_word(&f.k[static_cast<size_t>(k)], proto, fields); }
  // Whether constant k is a path whose head word is one.
  bool owned_head(int32_t k) const {
    if (!proto || k < 0) return false;
    const Cell* p = &f.k[static_cast<size_t>(k)];
    SeriesBuf* pb = series::buf(p);
    return series::head(p) < static_cast<int32_t>(pb->cell_count()) && owner_word(pb->cells() + series::head(p), proto, fields);
  }
  // The head word of the path k as a constant of its own, when the path's
  // instruction reads it through its binding (no slot, no owner's field).
  int32_t head_word(int32_t k, Reg slot, bool owned) {
    if (slot >= 0 || owned) return -1;
    const Cell p = f.k[static_cast<size_t>(k)];
    SeriesBuf* pb = series::buf(&p);
    if (series::head(&p) >= static_cast<int32_t>(pb->cell_count())) return -1;
    const Cell w = pb->cells()[series::head(&p)];
    return is_type(&w, T_WORD) ? konst(w) : -1;
  }
  int32_t here() const { return static_cast<int32_t>(f.code.size()); }
  Ins& emit(I op) {
    f.code.push_back(Ins{op});
    return f.code.back();
  }
  void reach(Reg r) { f.top = std::max(f.top, r + 1); }

  // A point: the statement, the constructs and frames open now, and what
  // is left (an expression to evaluate at walk, or none).
  int32_t point(int32_t walk, Reg h, bool no_infix) {
    Deopt d;
    d.stmt = stmt;
    // An operator's continuation covers the ones of its chain around it
    // (at the same height): only the innermost goes on.
    point_ancs.clear();
    for (size_t i = 0; i < anc.size(); i++) {
      const bool chain = anc[i].kind == AK::infix_left || anc[i].kind == AK::infix_done;
      if (chain && i + 1 < anc.size() && anc[i + 1].h == anc[i].h &&
          (anc[i + 1].kind == AK::infix_left || anc[i + 1].kind == AK::infix_done))
        continue;
      point_ancs.push_back(anc[i]);
    }
    point_frames.clear();
    for (const Open& o : open) {
      point_frames.push_back(o.fr);
      if (o.real) d.real++;
    }
    d.anc_count = static_cast<int32_t>(point_ancs.size());
    d.count = static_cast<int32_t>(point_frames.size());
    d.walk = walk;
    d.walk_h = h;
    d.walk_no_infix = no_infix;
    d.checks = (stmt >= 0 && f.stmts[static_cast<size_t>(stmt)].around >= 0) ||
               std::any_of(point_ancs.begin(), point_ancs.end(),
                           [](const Anc& a) { return a.kind == AK::call && a.site >= 0 && a.done > 0; });
    // The same point as the last one made (instructions in a row that no
    // construct separates): that one serves.
    if (!f.deopts.empty()) {
      const Deopt& l = f.deopts.back();
      if (l.stmt == d.stmt && l.walk == d.walk && l.walk_h == d.walk_h && l.walk_no_infix == d.walk_no_infix &&
          l.anc_count == d.anc_count && l.count == d.count && l.real == d.real &&
          std::equal(point_ancs.begin(), point_ancs.end(), f.ancs.begin() + l.anc_from) &&
          std::equal(point_frames.begin(), point_frames.end(), f.frames.begin() + l.frames_from))
        return static_cast<int32_t>(f.deopts.size()) - 1;
    }
    d.anc_from = shared_run(f.ancs, point_ancs, f.deopts, &Deopt::anc_from, &Deopt::anc_count);
    d.frames_from = shared_run(f.frames, point_frames, f.deopts, &Deopt::frames_from, &Deopt::count);
    f.deopts.push_back(d);
    return static_cast<int32_t>(f.deopts.size()) - 1;
  }
  // The instructions waiting for the point after their expression get the
  // one of now (their parent's state updated).
  void after() {
    if (pending.empty()) return;
    const int32_t x = point(-1, 0, false);
    for (int32_t i : pending) f.code[static_cast<size_t>(i)].x = x;
    pending.clear();
  }

  void open_frame(int32_t name, FrameType t, Reg base, bool real, Reg callee = -1) {
    open.push_back(Open{Frame{name, static_cast<uint8_t>(t), base, callee}, real});
    f.frames_max = std::max(f.frames_max, static_cast<int32_t>(open.size()));
    reach(base);
    if (real) push_real(open.back().fr);
  }
  // FPUSH of fr. A frame with no callee (a set-word's, a native's) is
  // pushed from the instruction's own fields: its name (a), base (b) and
  // kind (d), marked by sub.
  void push_real(const Frame& fr) {
    f.frames.push_back(fr);
    Ins& i = emit(I::FPUSH);
    i.k = static_cast<int32_t>(f.frames.size()) - 1;
    if (fr.callee < 0 && fr.name >= 0) {
      i.sub = 1;
      i.a = fr.name;
      i.b = fr.base;
      i.d = fr.type;
    }
  }
  // The innermost frame, left out so far, pushed for real from here on
  // (real), or popped again and left out (not real).
  void frame_real(bool real) {
    Open& o = open.back();
    o.real = real;
    if (real) {
      push_real(o.fr);
    } else {
      emit(I::FPOP).a = 1;
    }
  }
  // Closes the innermost frame; pops it when real unless the caller's
  // instruction has (a call's).
  void close_frame(bool popped = false) {
    const bool real = open.back().real;
    open.pop_back();
    if (real && !popped) emit(I::FPOP).a = 1;
  }
  // The real frames open above index `from` of open (to pop on a jump out).
  int32_t real_above(size_t from) const {
    int32_t n = 0;
    for (size_t i = from; i < open.size(); i++) n += open[i].real;
    return n;
  }

  void push_anc(const Anc& a) { anc.push_back(a); }

  // The statements of block b, its code cell at code and each one's value
  // at h, walked in mode (see Stmt) with their errors shown at place;
  // answers the first one's index.
  int32_t add_stmts(const Blk* b, Reg code, Reg h, uint8_t mode, int32_t place, std::vector<Anc>& outer) {
    // The point around the block, when a call there has made arguments;
    // else the one around the statement the block is in (a block in a
    // block in a call's argument: its calls are checked first all the same).
    int32_t around = -1;
    for (const Anc& a : outer) {
      if (a.kind != AK::call || a.site < 0 || a.done <= 0) continue;
      anc.swap(outer);
      around = point(-1, 0, false);
      anc.swap(outer);
      break;
    }
    if (around < 0 && stmt >= 0) around = f.stmts[static_cast<size_t>(stmt)].around;
    const int32_t first = static_cast<int32_t>(f.stmts.size());
    const size_t n = b->stmts.size();
    for (size_t i = 0; i < n; i++) {
      Stmt s;
      s.blk = b->cell;
      s.at = b->stmts[i]->at;
      s.end = b->stmts[i]->end;
      s.h = h;
      s.code = code;
      s.last = i + 1 == n;
      s.real = real_above(0);
      s.open = static_cast<int32_t>(open.size());
      s.end_blk = b->end;
      s.mode = mode;
      s.place = place;
      s.around = around;
      f.stmts.push_back(s);
    }
    return first;
  }

  void value(Expr* e, Reg h, bool no_infix);
  // After a construct whose blocks ran code: a form gone stale meanwhile
  // hands the rest of the statement around it over (its point is the
  // parent's, after it).
  void stale_after(Expr* e) {
    if (!e->runs && !edits(f, e)) return;
    emit(I::STALE);
    pending.push_back(here() - 1);
  }
  void block(Blk* b, Reg c, bool reentered);
  void infix(Expr* e, Reg h);
  void call(Expr* e, Reg h, bool no_infix);
  bool prefix_operation(Expr* e, Reg hc);
  void series_op(Expr* e, Reg hc, bool frame_real);
  void cond(Expr* e, Reg h);
  void anyall(Expr* e, Reg h);
  void reduce(Expr* e, Reg h);
  // An expression of a native's own walk of a block (the statement stmt),
  // its value at v inside a body frame of its own; more: another follows,
  // at whose start a form gone stale meanwhile leaves the rest of the walk
  // to the interpreter.
  // The end of such a walk: its n statements from first go on here when
  // the interpreter took them, the walk's value at v moved to h, the
  // native's frame closed and the statement and constructs around it back.
  void end_walk(Expr* e, Reg h, Reg v, int32_t first, size_t n, int32_t saved_stmt, std::vector<Anc>& outer) {
    const int32_t done = here();
    for (size_t i = 0; i < n; i++) f.stmts[static_cast<size_t>(first) + i].after = done;
    stmt = saved_stmt;
    anc.swap(outer);
    Ins& m = emit(I::MOVE);
    m.d = h;
    m.a = v;
    close_frame();
    return_event(e, h);
  }
  void walk_expr(Expr* x, Reg v, bool more) {
    open_frame(body_word, FrameType::native, v, x->runs);
    value(x, v, false);
    after();
    close_frame();
    f.stmts[static_cast<size_t>(stmt)].next = here();
    if (more && x->runs) {
      stmt++;
      Ins& s = emit(I::STALE);
      s.x = point(-2, 0, false);
      stmt--;
    }
  }
  void case_(Expr* e, Reg h);
  void switch_(Expr* e, Reg h);
  void switch_keys(Ins& s, int32_t arms);
  void arm(Blk* b, Reg h, Reg code, bool push);
  // A native's first argument (e->a), worked out at h + 1 inside its call
  // at h; answers the point after it (with at_end), else -1.
  int32_t native_value(Expr* e, Reg h, bool at_end = true) {
    Anc c{AK::call, h, e->a->at};
    c.k = e->name;
    c.fn = e->fn;
    c.site = e->site;  // a path's call (switch/default): its site holds the path
    push_anc(c);
    value(e->a, h + 1, false);
    anc.back().done = 1;
    anc.back().pos = e->a->end;
    after();
    const int32_t x = at_end ? point(-1, 0, false) : -1;
    anc.pop_back();
    return x;
  }
  // The place errors in a native's own walk show: the statement around (its
  // own, when that is such a walk's too).
  int32_t walk_place() const {
    if (stmt >= 0 && f.stmts[static_cast<size_t>(stmt)].mode) return f.stmts[static_cast<size_t>(stmt)].place;
    return stmt;
  }
  void loop(Expr* e, Reg h);
  void loop_of(LK kind, Reg h, Expr* count, Blk* cond, Blk* body, int32_t word_k, int32_t word_slot, int32_t name,
               int32_t fn, bool runs, Expr* whole);
  // The return event a native run as jumps owes a trace started during it
  // (its call's, as the interpreter's call of it sends it).
  void return_event(Expr* e, Reg h) {
    if (!e->runs) return;
    const int32_t x = point(-1, 0, false);
    Ins& i = emit(I::RETEV);
    i.x = x;
    i.k = e->end;
    i.j = e->name;
    i.a = h;
  }
  void opcheck(Expr* e, Reg h) {
    if (e->opcheck < 0 && e->opcheck_word < 0) return;
    push_anc(Anc{AK::infix_left, h, e->end});
    // A read that only tests: the word after the value holds no operator.
    Ins& i = emit(e->opcheck >= 0 ? I::LOCAL : owned(e->opcheck_word) ? I::OWORD : I::WORD);
    i.sub = 1;
    i.a = e->opcheck;
    i.k = e->opcheck_word;
    i.d = -1;
    i.x = point(-1, 0, false);
    anc.pop_back();
  }
};

void Emitter::block(Blk* b, Reg c, bool reentered) {
  reach(c + 1);
  // Each statement's ancestors are its own: the block's expressions start
  // afresh.
  std::vector<Anc> outer;
  outer.swap(anc);
  const int32_t saved_stmt = stmt;
  const int32_t first = add_stmts(b, c, c + 1, 0, -1, outer);
  const size_t n = b->stmts.size();
  if (n == 0) {
    emit(I::K).d = c + 1, f.code.back().k = unset_k;
  }
  for (size_t i = 0; i < n; i++) {
    stmt = first + static_cast<int32_t>(i);
    Expr* e = b->stmts[i];
    if (i == 0 && reentered) {
      // A round after one that ran code (the caller asks only then): the
      // form may have gone stale.
      Ins& s = emit(I::STALE);
      s.x = point(-3, 0, false);
    }
    f.stmts[static_cast<size_t>(stmt)].next = -1;
    dropped = i + 1 < n ? e : nullptr;
    value(e, c + 1, false);
    dropped = nullptr;
    after();
    if (i + 1 < n) {
      f.stmts[static_cast<size_t>(stmt)].next = here();
      if (e->runs) {
        stmt++;
        Ins& s = emit(I::STALE);
        s.x = point(-2, 0, false);
        stmt--;
      }
    }
  }
  if (n > 0 && b->stmts.back()->runs) {
    // The block's end after its last statement ran code: a trace started
    // meanwhile sees the statement and the block end.
    stmt = first + static_cast<int32_t>(n) - 1;
    Ins& s = emit(I::STALE);
    s.x = point(-4, 0, false);
  }
  const int32_t end = here();
  for (size_t i = 0; i < n; i++) {
    Stmt& s = f.stmts[static_cast<size_t>(first) + i];
    if (s.next < 0) s.next = end;
    s.after = end;
  }
  stmt = saved_stmt;
  anc.swap(outer);
}

void Emitter::value(Expr* e, Reg h, bool no_infix) {
  reach(h);
  switch (e->kind) {
    case EK::lit: {
      Ins& i = emit(e->real ? I::KREAL : I::K);
      i.sub = e->fresh;
      i.d = h;
      i.k = e->k;
      break;
    }
    case EK::local: {
      if (e->k == -2) {
        Ins& i = emit(I::MOVE);
        i.d = h;
        i.a = e->slot;
      } else {
        const int32_t x = point(e->at, h, no_infix);
        Ins& i = emit(I::LOCAL);
        i.d = h;
        i.a = e->slot;
        i.x = x;
      }
      break;
    }
    case EK::word: case EK::getw: {
      const int32_t x = point(e->at, h, no_infix);
      Ins& i = emit(owned(e->k) ? I::OWORD : e->kind == EK::word ? I::WORD : I::GETW);
      if (i.op == I::OWORD && e->kind == EK::getw) i.sub = 2;
      i.d = h;
      i.k = e->k;
      i.x = x;
      break;
    }
    case EK::setl: case EK::setw: {
      // The set-word's frame, its word at h, its value above it.
      // Its frame pushed for real only around a value that runs code; a
      // store that runs a change hook pushes it then.
      open_frame(e->k, FrameType::native, h, e->a->runs);
      Anc a{AK::set_word, h, e->a->at};
      a.k = e->k;
      push_anc(a);
      value(e->a, h + 1, false);
      anc.back().pos = e->a->end;
      after();
      const int32_t x = point(-1, 0, false);
      anc.pop_back();
      Ins& i = emit(e->kind == EK::setl ? I::SETL : owned(e->k) ? I::OSETW : I::SETW);
      i.d = h + 1;
      i.a = e->slot;
      i.k = e->k;
      // SETL's point is its only one; SETW's point before the store is b,
      // its x the point after it.
      if (e->kind == EK::setl) i.x = x;
      else i.b = x;
      if (i.op != I::SETL) {
        // A store elsewhere may run a hook: the point after it is its
        // parent's (the value is at h by then: the store puts it there).
        pending.push_back(here() - 1);
      }
      close_frame();
      break;
    }
    case EK::infix:
      infix(e, h);
      break;
    case EK::call:
      call(e, h, no_infix);
      break;
    case EK::cond:
      cond(e, h);
      stale_after(e);
      break;
    case EK::anyall:
      anyall(e, h);
      stale_after(e);
      break;
    case EK::reduce:
      reduce(e, h);
      stale_after(e);
      break;
    case EK::case_:
      case_(e, h);
      stale_after(e);
      break;
    case EK::switch_:
      switch_(e, h);
      stale_after(e);
      break;
    case EK::paren: {
      // Its code cell at h, its expressions above; its value then at h.
      block(e->blocks[0], h, false);
      Ins& m = emit(I::MOVE);
      m.d = h;
      m.a = h + 1;
      stale_after(e);
      break;
    }
    case EK::ret: {
      open_frame(e->name, FrameType::native, h + 1, e->a && e->a->runs);
      Reg v = -1;
      if (e->a) {
        native_value(e, h, false);
        v = h + 1;
      }
      Ins& r = emit(I::RET);
      r.a = v;
      r.sub = 1;  // out of the constructs open: their frames go
      close_frame(true);
      break;
    }
    case EK::loop:
      loop(e, h);
      stale_after(e);
      break;
    case EK::brk: {
      LoopCtx& l = loops.back();
      Ins& i = emit(I::BREAKTO);
      i.d = l.result;
      i.a = -1;
      i.b = real_above(l.open_at);
      i.sub = e->cond;
      if (e->cond) l.continues.push_back(here() - 1);
      else l.breaks.push_back(here() - 1);
      break;
    }
    case EK::walk: {
      const int32_t x = point(e->at, h, no_infix);
      Ins& i = emit(I::WALK);
      i.d = h;
      i.b = x;  // the expression's point; x the point after it
      i.k = e->end;
      pending.push_back(here() - 1);
      break;
    }
    case EK::path: {
      const int32_t x = point(e->at, h, no_infix);
      Ins& i = emit(I::PATH);
      i.d = h;
      i.k = e->k;
      i.b = x;  // the expression's point; x the point after it
      i.sub = owned_head(e->k) ? 1 : 0;
      i.a = e->slot;
      i.j = static_cast<int32_t>(f.steps.size());
      f.steps.emplace_back();
      f.steps.back().head = head_word(e->k, i.a, i.sub & 1);
      pending.push_back(here() - 1);
      break;
    }
    case EK::setpath: {
      // Its frame is pushed for a value that runs code; else the store
      // pushes it only on its way to a hook or an error (SETPATH).
      const bool framed = e->a->runs;
      open_frame(set_path_word, FrameType::native, h, framed);
      Anc a{AK::set_path, h, e->a->at};
      a.k = e->k;
      push_anc(a);
      value(e->a, h + 1, false);
      anc.back().pos = e->a->end;
      after();
      const int32_t before = point(-1, 0, false);
      anc.pop_back();
      Ins& i = emit(I::SETPATH);
      i.d = h;
      i.k = e->k;
      i.b = before;
      i.sub = (owned_head(e->k) ? 1 : 0) | (framed ? 0 : 2);
      i.a = e->slot;
      i.j = static_cast<int32_t>(f.steps.size());
      f.steps.emplace_back();
      f.steps.back().head = head_word(e->k, i.a, i.sub & 1);
      pending.push_back(here() - 1);
      close_frame(true);
      break;
    }
  }
  opcheck(e, h);
}

// An operator: its left operand at h, then, for a right operand that is a
// literal or a word read in place, the operation computed there; for any
// other, the operator's call laid out as the interpreter's (its function at
// h, its frame, the left operand at h + 1, the right one at h + 2).
void Emitter::infix(Expr* e, Reg h) {
  Anc left{AK::infix_left, h, e->a->end};
  left.k = e->name;  // (an operation the code does not compute calls it in place)
  left.fn = e->fn;
  push_anc(left);
  const size_t depth = anc.size();
  value(e->a, h, true);
  after();
  Expr* b = e->b;
  const bool simple =
      e->iop && ((b->kind == EK::lit && !b->real) || (b->kind == EK::local && b->k != -2) || b->kind == EK::word);
  if (simple) {
    // The right operand read in place (a word's value that is no number
    // leaves the operation to the interpreter, as one that is unset).
    const int32_t x = point(-1, 0, false);  // the operator not yet taken: the interpreter takes it from its word
    // A field of a shared body's owner is read in the running call's owner.
    const I op = b->kind == EK::lit ? I::ARITHK : b->kind != EK::word ? I::ARITH : owned(b->k) ? I::ARITHO : I::ARITHW;
    Ins& i = emit(op);
    i.sub = e->iop;
    i.d = h;
    i.a = h;
    if (b->kind == EK::lit || b->kind == EK::word) i.k = b->k;
    else i.b = b->slot;
    i.x = x;
    anc.resize(depth - 1);
    return;
  }
  {
    // The left operand is refused before the right one is made, as the
    // operator's call takes it: a right operand that runs code, or only
    // computes (a comparison that raises its own error), comes after.
    const int32_t x = point(-1, 0, false);
    Ins& c = emit(I::LEFTCHK);
    c.a = h;
    c.k = e->fn;
    c.sub = e->iop;
    c.x = x;
  }
  // The left operand goes where the operator's call takes it, unless the
  // operation is computed here with nothing run meanwhile: then it stays,
  // and only a point that hands over moves it.
  const bool left_here = e->iop && !b->runs;
  if (!left_here) {
    Ins& m = emit(I::MOVE);
    m.d = h + 1;
    m.a = h;
  }
  open_frame(e->name, FrameType::native, h + 1, b->runs || !e->iop);
  Anc done{AK::infix_done, h, b->end};
  done.k = e->name;
  done.fn = e->fn;
  done.left_here = left_here;
  push_anc(done);
  value(b, h + 2, true);
  after();
  if (e->iop) {
    const int32_t x = point(-1, 0, false);
    Ins& i = emit(I::ARITH);
    i.sub = e->iop;
    i.d = h;
    i.a = left_here ? h : h + 1;
    i.b = h + 2;
    i.x = x;
    anc.resize(depth - 1);
    close_frame();
  } else {
    // An operator the form does not compute: its function called with
    // the operands in place, as the interpreter's infix call.
    const int32_t types = point(-1, 0, false);
    anc.resize(depth - 1);
    Ins& k = emit(I::K);
    k.d = h;
    k.k = e->fn;
    f.sites.emplace_back();
    Site& s = f.sites.back();
    s.name = e->name;
    s.type = type_of(&f.k[static_cast<size_t>(e->fn)]);
    s.arity = 2;
    s.count = 2;
    Ins& i = emit(I::CALL);
    i.d = h;
    i.j = static_cast<int32_t>(f.sites.size()) - 1;
    i.sub = 1;
    i.b = types;
    i.k = e->end;
    pending.push_back(here() - 1);
    close_frame(true);
  }
}

// A call: its callee found at h (a path's above the path's cells), its frame
// and arguments above it, as eval_call lays them out.
void Emitter::call(Expr* e, Reg h, bool no_infix) {
  const Reg hc = e->callee == Callee::path ? h + 5 : h;
  reach(hc);
  if (prefix_operation(e, hc)) return;
  if (e->guarded && e->lazy) {
    // Computed in place, its frame left out: the register is written when
    // the call is taken.
    f.sites[static_cast<size_t>(e->site)].lazy_callee = true;
  } else if (e->guarded) {
    Ins& i = emit(I::K);
    i.d = hc;
    i.k = e->fn;
  } else {
    const int32_t x = point(e->at, h, no_infix);
    Ins& i = emit(I::CALLEE);
    i.d = hc;
    i.a = e->slot;
    i.k = e->fn;
    i.sub = static_cast<uint8_t>(e->callee);
    i.j = e->site;
    i.x = x;
    i.b = e->callee == Callee::path && owned_head(e->path) ? 1 : 0;
  }
  bool args_run = false;
  for (Expr* a : e->args) args_run |= a->runs;
  const bool is_fn = f.sites[static_cast<size_t>(e->site)].type == T_FUNCTION;
  if (!args_run && e->callee != Callee::path) f.sites[static_cast<size_t>(e->site)].any_kind = true;
  // A method's call is named by the word its path's steps found, kept
  // below the callee (where the path's walk keeps its element).
  const Site& site = f.sites[static_cast<size_t>(e->site)];
  const bool method = site.method;
  open_frame(method ? -2 : e->name, is_fn ? FrameType::function : FrameType::native, hc + 1, args_run, hc);
  if (e->callee == Callee::path) {
    // The path's call leaves its value at h, where the path's cells began.
    Anc m{AK::move, h, e->end};
    m.done = hc;
    anc.push_back(m);
  }
  Anc c{AK::call, hc, e->args.empty() ? e->end : e->args[0]->at};
  c.k = e->name;
  c.site = e->site;
  push_anc(c);
  const size_t ci = anc.size() - 1;
  // Arguments after which one has an effect: each checked as the
  // interpreter checks it, before the next is made.
  std::vector<bool> later_runs(e->args.size(), false);
  for (size_t k = e->args.size(); k-- > 1;) later_runs[k - 1] = later_runs[k] || has_effect(e->args[k]);
  // Copied: the arguments' own calls add sites.
  const int32_t arity = f.sites[static_cast<size_t>(e->site)].arity;
  const std::vector<int32_t> cache_at = f.sites[static_cast<size_t>(e->site)].cache_at;
  for (size_t k = 0; k < e->args.size(); k++) {
    if (e->closure) {
      // The template's literal as it is: CLOSURE makes it what the call
      // takes when the closure is not made there.
      Ins& i = emit(I::K);
      i.d = hc + 1 + static_cast<Reg>(k);
      i.k = e->args[k]->k;
      reach(i.d);
    } else {
      value(e->args[k], hc + 1 + static_cast<Reg>(k), false);
    }
    anc[ci].done = static_cast<int32_t>(k) + 1;
    anc[ci].pos = e->args[k]->end;
    after();
    const bool unwritten = f.sites[static_cast<size_t>(e->site)].lazy_callee;  // its callee's register
    if (later_runs[k] && static_cast<int32_t>(k) < arity && k < cache_at.size() && (!unwritten || e->fn >= 0)) {
      const int32_t x = point(-1, 0, false);
      Ins& c = emit(I::ARGCHK);
      c.d = hc;
      c.a = hc + 1 + static_cast<Reg>(k);
      c.b = unwritten ? e->fn : -1;
      c.k = cache_at[k];
      c.x = x;
    }
  }
  anc[ci].pos = e->end;
  const int32_t types = point(-1, 0, false);
  anc.pop_back();
  if (e->closure) {
    Ins& c = emit(I::CLOSURE);
    c.d = hc;
    c.x = f.sites[static_cast<size_t>(e->site)].lazy_callee ? e->fn : -1;
  } else {
    series_op(e, hc, args_run);
  }
  Ins& i = emit(I::CALL);
  i.d = hc;
  i.j = e->site;
  i.sub = args_run ? 1 : 0;
  i.a = e->lazy ? 1 : 0;  // its frames pushed by the call
  i.b = types;
  i.k = e->end;  // for a return event, if a trace starts during the call
  const int32_t call_at = here() - 1;
  close_frame(true);
  reach(hc + 1 + static_cast<Reg>(e->args.size()));
  if (hc != h) {
    // A path's call: its value still to be moved where the path began;
    // the point after the call says so.
    f.code[static_cast<size_t>(call_at)].x = point(-1, 0, false);
    anc.pop_back();
    Ins& m = emit(I::MOVE);
    m.d = h;
    m.a = hc;
  } else {
    pending.push_back(call_at);
  }
}

// The arithmetic and comparisons the operators compute in place called by
// their prefix names (add a b, lesser? a b), with a second argument read in
// place: one instruction, as the operator's (a SERIES and its operands' moves
// cost two to four times as much). Its point is the call's with the
// arguments it reads in place not yet made: where it does not compute, the
// interpreter makes them and the call.
bool Emitter::prefix_operation(Expr* e, Reg hc) {
  if (!e->guarded || !e->lazy || e->callee == Callee::path || e->args.size() != 2 || e->fn < 0) return false;
  const Site& site = f.sites[static_cast<size_t>(e->site)];
  SeriesOp op;
  int iop;
  if (!series_op_of(site, &f.k[static_cast<size_t>(e->fn)], e->refined, 2, &op, &iop) || op != SeriesOp::arith)
    return false;
  Expr* a = e->args[0];
  Expr* b = e->args[1];
  // (A word after the second argument that must hold no operator is
  // checked on that argument's value where it lies: the call's way.)
  if (a->runs || b->opcheck >= 0 || b->opcheck_word >= 0 ||
      !((b->kind == EK::lit && !b->real) || (b->kind == EK::local && b->k != -2) || b->kind == EK::word))
    return false;
  // A first argument read from a local or a word goes into the operation
  // itself, as the peephole pass joins such a read to an operator's: the
  // point is then the call's before that argument, nothing done yet.
  const bool checked = a->opcheck >= 0 || a->opcheck_word >= 0;
  const bool from_local = a->kind == EK::local && a->k != -2 && !checked;
  const bool from_word = a->kind == EK::word && !owned(a->k) && !checked && !(b->kind == EK::word && owned(b->k));
  f.sites[static_cast<size_t>(e->site)].lazy_callee = true;
  open_frame(e->name, FrameType::native, hc + 1, false, hc);
  Anc c{AK::call, hc, a->at};
  c.k = e->name;
  c.site = e->site;
  push_anc(c);
  int32_t x;
  if (from_local || from_word) {
    x = point(a->at, hc + 1, false);
  } else {
    value(a, hc + 1, false);
    anc.back().done = 1;
    anc.back().pos = b->at;
    after();
    x = point(-1, 0, false);
  }
  anc.pop_back();
  I o;
  if (from_word) o = b->kind == EK::lit ? I::WARITHK : b->kind == EK::word ? I::WARITHW : I::WARITH;
  else o = b->kind == EK::lit ? I::ARITHK : b->kind != EK::word ? I::ARITH : owned(b->k) ? I::ARITHO : I::ARITHW;
  Ins& i = emit(o);
  i.sub = static_cast<uint8_t>(iop);
  i.d = hc;
  i.a = from_local ? a->slot : from_word ? a->k : hc + 1;
  if (b->kind == EK::lit || b->kind == EK::word) i.k = b->k;
  else i.b = b->slot;
  i.x = x;
  close_frame();
  reach(hc + 3);
  return true;
}

// The commonest series actions, and the arithmetic and comparisons the
// operators compute in place called by their prefix names (add a b,
// lesser? a b), called with their fixed arguments alone, are tried in place
// before their call (the call stays for every other case).
void Emitter::series_op(Expr* e, Reg hc, bool frame_real) {
  SeriesOp op;
  int operand;
  if (e->fn < 0 ||
      !series_op_of(f.sites[static_cast<size_t>(e->site)], &f.k[static_cast<size_t>(e->fn)], e->refined, e->args.size(), &op, &operand))
    return;
  const Cell* fn = &f.k[static_cast<size_t>(e->fn)];
  Ins& i = emit(I::SERIES);
  i.sub = static_cast<uint8_t>(op);
  i.a = static_cast<Reg>(operand);
  i.j = type_of(fn);
  i.d = hc;
  i.k = op == SeriesOp::type_q ? routine::code_index(fn) : static_cast<int32_t>(native::index(fn));
  i.b = frame_real;  // pushed before its arguments ran code: popped here
  if (f.sites[static_cast<size_t>(e->site)].lazy_callee) i.x = e->fn;
}

}  // namespace

bool series_op_of(const Site& site, const Cell* fn, bool refined, size_t nargs, SeriesOp* op, int* operand) {
  if (site.type == T_NATIVE && is_type(fn, T_NATIVE) && native::index(fn) == natives::index(natives::Id::shift) &&
      site.arity == 2 && nargs == 2 && !site.method) {
    // shift, by a word or a path naming its refinements (which take no
    // argument): which of them it names, its operand.
    const auto named = [&](int r) { return !site.refs.empty() && site.refs[static_cast<size_t>(r)] >= 0; };
    *op = SeriesOp::shift;
    *operand = (named(natives::ref(natives::Id::shift, "left")) ? 1 : 0) |
               (named(natives::ref(natives::Id::shift, "logical")) ? 2 : 0);
    return true;
  }
  if ((site.type != T_ACTION && site.type != T_NATIVE && site.type != T_ROUTINE) || refined ||
      static_cast<int32_t>(nargs) != site.arity || !is_type(fn, site.type))
    return false;
  for (int32_t r : site.refs)
    if (r >= 0) return false;
  if (site.type == T_ROUTINE) {
    // A type test (none? x, block? x): the argument's type compared.
    const int t = routines::type_test(routine::code_index(fn));
    if (t < 0 || site.arity != 1) return false;
    *op = SeriesOp::type_q;
    *operand = t;
    return true;
  }
  const int iop = site.arity == 2 && !no_inline_infix ? index_op(site.type, native::index(fn)) : INT_NONE;
  *operand = iop;
  if (iop != INT_NONE) {
    *op = SeriesOp::arith;
    return true;
  }
  if (site.type == T_NATIVE) {
    // The commonest tests of conditions, min and max, and square-root.
    const uint32_t i = native::index(fn);
    if (site.arity == 1 && i == natives::index(natives::Id::not_)) *op = SeriesOp::not_;
    else if (site.arity == 1 && i == natives::index(natives::Id::zero_q)) *op = SeriesOp::zero_q;
    else if (site.arity == 1 && i == natives::index(natives::Id::type_q)) *op = SeriesOp::type_of;
    else if (site.arity == 2 && i == natives::index(natives::Id::min_)) *op = SeriesOp::min;
    else if (site.arity == 2 && i == natives::index(natives::Id::same_q)) *op = SeriesOp::same_q;
    else if (site.arity == 2 && i == natives::index(natives::Id::max_)) *op = SeriesOp::max;
    else if (site.arity == 1 && i == natives::index(natives::Id::square_root)) *op = SeriesOp::square_root;
    else return false;
    return true;
  }
  if (site.type != T_ACTION) return false;
  switch (static_cast<Action>(native::index(fn))) {
    case A_PICK: *op = SeriesOp::pick; return true;
    case A_POKE: *op = SeriesOp::poke; return true;
    case A_LENGTH_Q: *op = SeriesOp::length; return true;
    case A_APPEND: *op = SeriesOp::append; return true;
    case A_TAIL_Q: *op = SeriesOp::tail_q; return true;
    case A_AT: *op = SeriesOp::at; return true;
    case A_SKIP: *op = SeriesOp::skip; return true;
    case A_NEXT: *op = SeriesOp::next; return true;
    case A_BACK: *op = SeriesOp::back; return true;
    case A_HEAD: *op = SeriesOp::head; return true;
    case A_TAIL: *op = SeriesOp::tail; return true;
    case A_ABSOLUTE: *op = SeriesOp::absolute; return true;
    case A_NEGATE: *op = SeriesOp::negate; return true;
    case A_SELECT: *op = SeriesOp::select; return true;
    case A_ODD_Q: *op = SeriesOp::odd_q; return true;
    case A_EVEN_Q: *op = SeriesOp::even_q; return true;
    case A_REMOVE: *op = SeriesOp::remove; return true;
    case A_CHANGE: *op = SeriesOp::change; return true;
    default: return false;
  }
}

namespace {

void Emitter::cond(Expr* e, Reg h) {
  const natives::Conditional kind = static_cast<natives::Conditional>(e->cond);
  const bool drop = e == dropped;  // (its branches' blocks set dropped anew)
  // The native's frame is pushed for real around what runs code of its
  // own: the whole of it when its condition does, else each branch that
  // does, for that branch's run (a branch never taken costs nothing).
  const bool cond_runs = e->a->runs;
  open_frame(e->name, FrameType::native, h + 1, cond_runs);
  const int32_t x = native_value(e, h);
  const Reg code = h + 1 + (kind == natives::Conditional::either ? 3 : 2);
  Ins& t = emit(kind == natives::Conditional::either ? I::JFS : kind == natives::Conditional::if_ ? I::JF : I::JT);
  t.a = h + 1;
  t.x = x;
  const int32_t test = here() - 1;
  const auto branch = [&](Blk* b) { arm(b, h, code, !cond_runs && b->runs); };
  branch(e->blocks[0]);
  emit(I::JMP);
  const int32_t skip = here() - 1;
  f.code[static_cast<size_t>(test)].j = here();
  if (e->blocks[1]) {
    branch(e->blocks[1]);
  } else if (!drop || e->runs) {
    // (A statement's none that no one reads is not written; one a return
    // event shows is.)
    Ins& k = emit(I::K);
    k.d = h;
    k.k = none_k;
  }
  f.code[static_cast<size_t>(skip)].j = here();
  close_frame();
  return_event(e, h);
}

// any or all of a literal block, laid out as its native's run: the native's
// frame (base h + 1, its block there), its own copy of the block at h + 2,
// and each expression's value at h + 3 inside a body frame of its own; each
// value tested as it comes. A point in an expression goes on, when the form
// went stale, with the rest of the walk in the interpreter (the statements'
// mode tells it), the walk's value at h + 3.
void Emitter::anyall(Expr* e, Reg h) {
  const bool all = e->cond;
  Blk* b = e->blocks[0];
  open_frame(e->name, FrameType::native, h + 1, e->runs);
  const Reg code = h + 2, v = h + 3;
  reach(v + 1);
  // The block's two cells (the native's argument and its own copy) are
  // written only by a point that hands over.
  std::vector<Anc> outer;
  outer.swap(anc);
  const int32_t saved_stmt = stmt;
  const int32_t first = add_stmts(b, code, v, all ? 2 : 1, walk_place(), outer);
  const size_t n = b->stmts.size();
  std::vector<int32_t> to_none, to_done;
  for (size_t i = 0; i < n; i++) {
    stmt = first + static_cast<int32_t>(i);
    walk_expr(b->stmts[i], v, i + 1 < n);
    Ins& t = emit(all ? I::JF : I::JT);
    t.a = v;
    (all ? to_none : to_done).push_back(here() - 1);
  }
  if (all && n > 0) {
    emit(I::JMP);
    to_done.push_back(here() - 1);
  }
  for (int32_t k : to_none) f.code[static_cast<size_t>(k)].j = here();
  {
    Ins& k = emit(I::K);
    k.d = v;
    k.k = none_k;
  }
  for (int32_t k : to_done) f.code[static_cast<size_t>(k)].j = here();
  end_walk(e, h, v, first, n, saved_stmt, outer);
}

// reduce of a literal block, laid out as its native's run: the native's
// frame (base h + 1, its block there), its own copy of the block at h + 2,
// the block it makes at h + 3 and each expression's value above, in a row,
// each inside a body frame of its own. A point in an expression goes on,
// when the form went stale or the expression ended elsewhere, with the rest
// of the walk in the interpreter (the statements' mode tells it), which
// leaves the block at h + 3 as the code does.
void Emitter::reduce(Expr* e, Reg h) {
  Blk* b = e->blocks[0];
  open_frame(e->name, FrameType::native, h + 1, e->runs);
  const Reg code = h + 2, target = h + 3, v = h + 4;
  const size_t n = b->stmts.size();
  reach(v + static_cast<Reg>(n));
  std::vector<Anc> outer;
  outer.swap(anc);
  const int32_t saved_stmt = stmt;
  const int32_t first = add_stmts(b, code, v, 4, walk_place(), outer);
  for (size_t i = 0; i < n; i++) {
    stmt = first + static_cast<int32_t>(i);
    const Reg at = v + static_cast<Reg>(i);
    f.stmts[static_cast<size_t>(stmt)].h = at;
    walk_expr(b->stmts[i], at, i + 1 < n);
  }
  {
    Ins& m = emit(I::MKBLK);
    m.d = target;
    m.a = v;
    m.k = static_cast<int32_t>(n);
  }
  end_walk(e, h, target, first, n, saved_stmt, outer);
}

// A block a native runs on its frame, its code cell at code: its value
// moved to h. The native's frame pushed for its run when it runs code and
// the frame is left out so far (push).
void Emitter::arm(Blk* b, Reg h, Reg code, bool push) {
  if (push) frame_real(true);
  block(b, code, false);
  Ins& m = emit(I::MOVE);
  m.d = h;
  m.a = code + 1;
  if (push) frame_real(false);
}

// case of a literal block, laid out as its native's run: the native's frame
// (base h + 1, its block there), its own copy of the block at h + 2, its
// value so far at h + 3, and each condition's value at h + 4 inside a body
// frame of its own, tested strictly as it comes; the chosen body's block at
// h + 4, its statements above. The native's frame is pushed for real as
// either's is. A point in a condition goes on, when the form went stale or
// the condition ended elsewhere, with the rest of the walk in the
// interpreter (the statements' mode tells it), its value at h + 3.
void Emitter::case_(Expr* e, Reg h) {
  Blk* b = e->blocks[0];
  const bool conds_run = b->runs;
  open_frame(e->name, FrameType::native, h + 1, conds_run);
  const Reg code = h + 2, res = h + 3, v = h + 4;
  reach(v + 1);
  std::vector<Anc> outer;
  outer.swap(anc);
  const int32_t saved_stmt = stmt;
  const int32_t first = add_stmts(b, code, v, 3, walk_place(), outer);
  const size_t n = b->stmts.size();
  std::vector<int32_t> to_done;
  // Each condition's test, and where a condition the interpreter finished
  // goes on (its test again, apart: the one in line may be merged into the
  // comparison before it).
  struct Test {
    int32_t x, body, other;
  };
  std::vector<Test> tests;
  const auto test = [&](int32_t x) {
    Ins& t = emit(I::JFS);
    t.a = v;
    t.x = x;
    t.sub = 1;  // no truth (unset!): the native's error, raised in place
    return here() - 1;
  };
  for (size_t i = 0; i < n; i++) {
    stmt = first + static_cast<int32_t>(i);
    Expr* c = b->stmts[i];
    open_frame(body_word, FrameType::native, v, c->runs);
    value(c, v, false);
    after();
    if (c->runs) {
      // A form gone stale meanwhile leaves the test, and the rest, to the
      // interpreter.
      Ins& st = emit(I::STALE);
      st.x = point(-1, 0, false);
    }
    close_frame();
    const int32_t x = point(-1, 0, false);
    const int32_t t = test(x);
    const int32_t body = here();
    arm(e->arms[i], h, v, !conds_run && e->arms[i]->runs);
    emit(I::JMP);
    to_done.push_back(here() - 1);
    f.code[static_cast<size_t>(t)].j = here();
    tests.push_back(Test{x, body, here()});
  }
  {
    Ins& k = emit(I::K);
    k.d = h;
    k.k = none_k;
    emit(I::JMP);
    to_done.push_back(here() - 1);
  }
  for (size_t i = 0; i < n; i++) {
    stmt = first + static_cast<int32_t>(i);
    f.stmts[static_cast<size_t>(stmt)].next = here();
    f.code[static_cast<size_t>(test(tests[i].x))].j = tests[i].other;
    emit(I::JMP).j = tests[i].body;
  }
  // The interpreter's walk ended: its value is the native's.
  const int32_t rest = here();
  {
    Ins& m = emit(I::MOVE);
    m.d = h;
    m.a = res;
  }
  for (int32_t k : to_done) f.code[static_cast<size_t>(k)].j = here();
  for (size_t i = 0; i < n; i++) f.stmts[static_cast<size_t>(first) + i].after = rest;
  stmt = saved_stmt;
  anc.swap(outer);
  close_frame();
  return_event(e, h);
}

// The keys of a SWITCH's cases block that the native compares by a number
// (a word by its symbol whatever its case, an integer, a char) and the arm
// each picks, as the native's scan finds them: the first case equal to the
// value, then the first block at or after it (none: no match). The block
// is watched by the form, so the table holds while the form does.
void Emitter::switch_keys(Ins& s, int32_t arms) {
  const Cell& cases = f.k[static_cast<size_t>(s.k)];
  const Cell* c = series::buf(&cases)->cells();
  const int32_t n = static_cast<int32_t>(series::buf(&cases)->cell_count());
  const int32_t first = static_cast<int32_t>(f.switch_keys.size());
  int32_t blocks = 0;
  for (int32_t i = series::head(&cases); i < n; i++) {
    const TypeId t = type_of(c + i);
    if (t == T_BLOCK) {
      blocks++;
      continue;
    }
    if (t != T_WORD && t != T_INTEGER && t != T_CHAR) continue;
    const int32_t key = t == T_WORD ? symbol::resolve(word_symbol(c + i)) : t == T_INTEGER ? get_int(c + i) : char_::code_point(c + i);
    bool seen = false;
    for (size_t k = static_cast<size_t>(first); k < f.switch_keys.size() && !seen; k++)
      seen = f.switch_keys[k][0] == t && f.switch_keys[k][1] == key;
    if (seen) continue;
    bool block_after = false;
    for (int32_t j = i + 1; j < n && !block_after; j++) block_after = is_type(c + j, T_BLOCK);
    f.switch_keys.push_back({static_cast<int32_t>(t), key, block_after ? blocks : arms});
  }
  s.j = first;
  s.d = static_cast<Reg>(f.switch_keys.size()) - first;
}

// switch of a literal cases block, laid out as its native's run: the
// native's frame (base h + 1, the value there, the cases above), the chosen
// block pushed at h + 3 and run with its code cell at h + 4. The native's
// own comparison picks the block; a jump per block follows it, then one for
// no match. switch/default is laid out as a path's call (the native's cells
// five above the path's, its value moved down at the end), its default
// block a third argument at h + 3: a case's block is pushed above it, at
// h + 4, and the default block runs where it lies, its code cell at h + 4.
void Emitter::switch_(Expr* e, Reg at) {
  Blk* const dflt = e->blocks[0];
  const Reg h = dflt ? at + 5 : at;
  if (dflt) {
    reach(h);
    Anc m{AK::move, at, e->end};
    m.done = h;
    anc.push_back(m);
  }
  const bool value_runs = e->a->runs;
  open_frame(e->name, FrameType::native, h + 1, value_runs);
  const int32_t x = native_value(e, h);
  const size_t n = e->arms.size();
  {
    Ins& s = emit(I::SWITCH);
    s.a = h + 1;
    s.k = e->k;
    s.b = static_cast<Reg>(n);
    s.x = x;
    switch_keys(s, static_cast<int32_t>(n));
  }
  const int32_t table = here();
  for (size_t i = 0; i <= n; i++) emit(I::JMP);
  std::vector<int32_t> to_done;
  const Reg code = h + (dflt ? 5 : 4);
  reach(code + 1);
  for (size_t i = 0; i < n; i++) {
    f.code[static_cast<size_t>(table) + i].j = here();
    arm(e->arms[i], h, code, !value_runs && e->arms[i]->runs);
    emit(I::JMP);
    to_done.push_back(here() - 1);
  }
  f.code[static_cast<size_t>(table) + n].j = here();
  if (dflt) {
    arm(dflt, h, h + 4, !value_runs && dflt->runs);
  } else {
    Ins& k = emit(I::K);
    k.d = h;
    k.k = none_k;
  }
  for (int32_t d : to_done) f.code[static_cast<size_t>(d)].j = here();
  close_frame();
  return_event(e, h);
  if (dflt) {
    anc.pop_back();
    Ins& m = emit(I::MOVE);
    m.d = at;
    m.a = h;
  }
}

void Emitter::loop(Expr* e, Reg h) {
  loop_of(static_cast<LK>(e->cond), h, e->a, e->blocks[0], e->blocks[1], e->k, e->slot, e->name, e->fn, e->runs, e);
  return_event(e, h);
}

// A loop as jumps, laid out as its native's run: the native's frame (base
// h + 1, its arguments there), the native's cells, the loop frame (<body>)
// whose base is the result slot and the blocks' code cell.
void Emitter::loop_of(LK kind, Reg h, Expr* count, Blk* cond_b, Blk* body, int32_t word_k, int32_t word_slot,
                      int32_t name, int32_t fn, bool runs, Expr* whole) {
  // Inline, the native's frame and arguments are the code's own; in a
  // loop form they are the native's, its loop frame pushed already (the
  // activation's frame) and its count or series taken.
  const bool inline_ = whole != nullptr;
  if (inline_) open_frame(name, FrameType::native, h + 1, runs);
  const bool has_word = kind == LK::repeat || kind == LK::foreach || kind == LK::forall || kind == LK::remove_each;
  const Reg args = h + 1;
  const Reg count_at = args + (has_word ? 1 : 0);
  int32_t none_jump = -1;
  // The count or the series: an argument of the native's.
  const bool each = kind == LK::foreach || kind == LK::remove_each;
  if (inline_ && (kind == LK::loop || kind == LK::repeat || each)) {
    Anc c{AK::call, h, count->at};
    c.k = name;
    c.fn = fn;
    c.done = has_word ? 1 : 0;
    push_anc(c);
    if (has_word) {
      Ins& w = emit(I::K);
      w.d = args;
      w.k = word_k;
    }
    value(count, count_at, false);
    anc.back().done++;
    anc.back().pos = count->end;
    after();
    const int32_t x = point(-1, 0, false);
    anc.pop_back();
    Ins& i = emit(each ? I::ITER : I::COUNT);
    i.a = count_at;
    i.x = x;
    none_jump = here() - 1;
    if (kind == LK::remove_each) {
      // Its walking copy one further, after its count's cell.
      Ins& m = emit(I::MOVE);
      m.d = args + loop_base(kind) - 1;
      m.a = count_at + 2;
    }
  }
  if (inline_ && kind == LK::forall) {
    // Its word and its body are literal: the series is the word's value,
    // taken before the body is fetched.
    Anc c{AK::call, h, whole->end - 1};
    c.k = name;
    c.fn = fn;
    c.done = 1;
    push_anc(c);
    Ins& w = emit(I::K);
    w.d = args;
    w.k = word_k;
    const int32_t x = point(-1, 0, false);
    anc.pop_back();
    Ins& i = emit(I::FITER);
    i.a = args;
    i.b = word_slot;
    i.x = x;
    none_jump = here() - 1;
  }
  // The loop frame's base, after the native's cells (loop_base).
  const Reg lb = args + loop_base(kind);
  const int32_t loop_index = static_cast<int32_t>(f.loops.size());
  f.loops.push_back({-1, -1});
  f.loop_keys.push_back({body->cell, cond_b ? cond_b->cell : -1, kind, args, lb});
  if (inline_) {
    open_frame(body_word, FrameType::loop, lb, runs);
    open.back().fr.loop = loop_index;
  }
  reach(lb + 1);
  if (inline_) {
    Ins& u = emit(I::K);
    u.d = lb;
    u.k = unset_k;
  }
  loops.push_back(LoopCtx{open.size(), lb, {}, {}});
  const int32_t top = here();
  // Each block run by the native looks at a waiting Ctrl-C first; the
  // body's counts the round (sub 1), while's condition's does not.
  const auto poll = [&](uint8_t round) {
    Ins& p = emit(I::POLL);
    p.sub = round;
    p.x = point(-1, 0, false);
  };
  int32_t exit_test = -1;
  if (kind == LK::while_) {
    poll(0);
    block(cond_b, lb, runs);
    Ins& t = emit(I::JFS);
    t.a = lb + 1;
    t.x = point(-1, 0, false);
    t.sub = 1;  // the loop's own test: unset! is its error, raised in place
    exit_test = here() - 1;
  } else if (kind == LK::loop || kind == LK::repeat) {
    Ins& nx = emit(I::NEXT);
    nx.a = count_at;
    nx.b = word_slot;
    nx.d = has_word ? args : -1;
    nx.k = word_k;  // the word, when a constant (keep_globals reads it)
    nx.x = point(-1, 0, false);
    exit_test = here() - 1;
  } else if (kind == LK::foreach || kind == LK::remove_each) {
    Ins& st = emit(I::STEP);
    st.a = lb - 1;  // the walking copy
    st.b = word_slot;
    st.d = args;
    st.k = word_k;
    st.x = point(-1, 0, false);
    exit_test = here() - 1;
  }
  poll(1);
  block(body, lb, runs);
  {
    Ins& m = emit(I::MOVE);
    m.d = lb;
    m.a = lb + 1;
  }
  if (kind == LK::remove_each) {
    // The round's removal, which a continue goes past.
    Ins& r = emit(I::RMSTEP);
    r.a = lb;
    r.b = lb - 1;
    r.x = point(-1, 0, false);
  }
  // Where a continue goes on: the next round (until's skips its test), or
  // forall's step.
  int32_t cont = top;
  int32_t step = -1;
  if (kind == LK::forall) {
    // After each round the word's value is checked and moved on; a
    // continue comes here too.
    cont = here();
    Ins& st = emit(I::FSTEP);
    st.a = args;
    st.b = word_slot;
    st.x = point(-1, 0, false);
    step = here() - 1;
    emit(I::JMP).j = top;
  } else if (kind == LK::until) {
    // The body's value tested, strictly: true ends the loop.
    Ins& t = emit(I::JFS);
    t.a = lb + 1;
    t.x = point(-1, 0, false);
    t.sub = 1;
    t.j = top;
    Ins& j = emit(I::JMP);
    j.j = -1;
    exit_test = here() - 1;
  } else {
    Ins& j = emit(I::JMP);
    j.j = top;
  }
  const int32_t exit = here();
  if (exit_test >= 0) f.code[static_cast<size_t>(exit_test)].j = exit;
  LoopCtx l = loops.back();
  loops.pop_back();
  for (int32_t b : l.breaks) f.code[static_cast<size_t>(b)].j = exit;
  for (int32_t c : l.continues) f.code[static_cast<size_t>(c)].j = cont;
  f.loops[static_cast<size_t>(loop_index)] = {exit, cont};
  if (!inline_) {
    if (step >= 0) {
      // forall's end (a break's jumps past it): the mark that tells its
      // native to set the word back, in the end check's cell.
      emit(I::JMP).j = here() + 2;
      f.code[static_cast<size_t>(step)].j = here();
      Ins& m = emit(I::K);
      m.d = args + 3;
      m.k = none_k;
    }
    return;  // the native ends the loop: its value at lb
  }
  const bool loop_real = open.back().real;
  close_frame();
  if (step >= 0) {
    // forall's end: out of its loop frame, the word set back to the
    // series as it started (a break leaves it where the body had it).
    emit(I::JMP);
    const int32_t over = here() - 1;
    f.code[static_cast<size_t>(step)].j = here();
    if (loop_real) emit(I::FPOP).a = 1;
    Ins& r = emit(I::FRESET);
    r.a = args;
    r.b = word_slot;
    r.d = lb;
    r.x = point(-1, 0, false);
    f.code[static_cast<size_t>(over)].j = here();
  }
  // The value: while's unset!, remove-each's series, the others' the loop
  // frame's base.
  Ins& v = emit(kind == LK::while_ ? I::K : I::MOVE);
  v.d = h;
  if (kind == LK::while_) v.k = unset_k;
  else v.a = kind == LK::remove_each ? args + 1 : lb;
  if (none_jump >= 0) {
    emit(I::JMP);
    const int32_t over = here() - 1;
    f.code[static_cast<size_t>(none_jump)].j = here();
    Ins& k = emit(I::K);
    k.d = h;
    k.k = kind == LK::forall ? unset_k : none_k;  // forall at the tail: as a body that never ran
    f.code[static_cast<size_t>(over)].j = here();
  }
  close_frame();
}

}  // namespace

void emit_body(Form& f) {
  Emitter em(f);
  em.block(f.top_blk, f.slots, false);
  Ins& r = em.emit(I::RET);
  r.a = f.slots + 1;
  shorten(f);
  // A shared body's checks also look whether its run was made real.
  if (f.tmpl >= 0) {
    for (Ins& i : f.code) {
      if (i.op == I::STALE) i.sub = 1;
      else if (i.op == I::RETEV && i.sub) i.sub = 2;
      else if (i.op == I::POLL && (i.sub & 2)) i.sub |= 4;
    }
  }
  take_over_next(f);
  set_handlers(f);
  find_unwritten(f);
}

void emit_loop(Form& f, LK kind, int32_t word_k, int32_t word_slot, const Cell* own_word) {
  Emitter em(f);
  // The native's frame is the caller's: its arguments at R + lbase, its
  // callee below them.
  em.loop_of(kind, f.lbase - 1, nullptr, f.cond_blk, f.top_blk, word_k, word_slot, -1, -1, true, nullptr);
  Ins& r = em.emit(I::RET);
  r.a = -2;  // the value stays in the loop frame's base
  keep_globals(f, own_word);
  shorten(f);
  // (One that keeps globals runs in the loop: its calls are rare.)
  f.lazy_rounds = f.globals.empty() && std::any_of(f.code.begin(), f.code.end(), [](const Ins& i) {
    return i.op == I::CALL || i.op == I::CALLK || i.op == I::CALLEE;
  });
  take_over_next(f);
  // Its calls write the globals back first (kKeptCall).
  if (!f.globals.empty())
    for (Ins& i : f.code)
      if (i.op == I::CALL || i.op == I::CALLK) i.polls |= 2;
  set_handlers(f);
}

}  // namespace xeb::interpreter::compiled
