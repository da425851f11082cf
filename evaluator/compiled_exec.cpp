// The loop that runs compiled forms, and the hand-over to the interpreter.
//
// A call from one form to another pushes the callee's frame as the
// interpreter does and goes on in the callee's code in the same loop, with
// an activation record of its own (no C++ recursion). Anything else (a
// native, a function with no form, an expression the form does not take)
// runs from here as a call into C++.
#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/ownership.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "evaluator/actions.h"
#include "evaluator/compare.h"
#include "evaluator/compiled.h"
#include "evaluator/compiled_form.h"
#include "evaluator/internal.h"
#include "evaluator/native_rules.h"
#include "evaluator/natives.h"
#include "evaluator/routines.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::interpreter::compiled {

namespace {

// A form's activation: its registers from R, the frame of its call (a loop
// form's: its native's), where its caller goes on (null: the C++ caller of
// exec), the caller's register for the value, and its place in the chain
// of evaluations that errors report (near).
struct Act {
  Form* f;
  Cell* R;
  const Ins* ret;
  Reg dst;
  CallFrame* frame;
  CodeRec rec;
  // A shared body's run: the owner object's context its words for fields
  // read (corrected by the collector when nodes move), else 0. Its callee
  // at R[-1] is the shared method until the run is made real (make_real).
  Node owner;
  uint32_t made;  // function::made_count when last found not real (~0u: not yet)
};

// The activations under way, in one array that never moves (the chain of
// evaluations points into it): at most one per call frame.
struct Acts {
  Act* a = nullptr;
  size_t n = 0;
  size_t size() const { return n; }
  Act& back() { return a[n - 1]; }
  // Field by field: a whole Act built aside and copied is a block move
  // (a slow string instruction) on every call.
  Act& push(Form* f, Cell* R, const Ins* ret, Reg dst, CallFrame* frame, Node owner) {
    Act& x = a[n++];
    x.f = f;
    x.R = R;
    x.ret = ret;
    x.dst = dst;
    x.frame = frame;
    x.rec.code = nullptr;
    x.rec.pos = 0;
    x.rec.prev = interpreter::code_chain();
    x.rec.lazy = nullptr;
    x.owner = owner;
    x.made = ~0u;
    interpreter::code_chain() = &x.rec;
    return x;
  }
  void pop_back() { n--; }
  void resize(size_t k) { n = k; }
};
Acts acts;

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

// The frames of point d left out of the code (those after its real ones),
// pushed as the interpreter's evaluation would have them; answers how many.
int32_t materialize(const Form* f, Cell* R, const Deopt& d) {
  for (int32_t i = d.real; i < d.count; i++) push_frame_of(f, R, f->frames[static_cast<size_t>(d.frames_from + i)]);
  return d.count - d.real;
}

// --- Shared bodies made real ----------------------------------------------------
// A shared body's run shows nothing of its template: before the interpreter
// takes over any part of it, or anything looks at its place, the method is
// made real for its owner (function::materialize, as any other need of it
// does), the call goes on with that function's context, and every cell of
// the template the run holds is turned to the same cell of the copy (the
// copy is the template's body copied deeply: each block at the same place).

// The template's blocks and contexts against the real method's, for a run
// made real.
struct Realized {
  Node proto, tctx, owner, fctx;
  int32_t fields;
  std::vector<std::pair<Node, Node>> blocks;

  explicit Realized(const Act& a) : owner(a.owner), fctx(function::context_of(a.R - 1)) {
    const function::SharedMethod t =
        function::template_parts(series::node_of(&a.f->k[static_cast<size_t>(a.f->tmpl)]));
    proto = t.prototype;
    tctx = t.context;
    fields = t.fields;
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
    }
  }
};

// Makes a shared body's run real (nothing when it is, or is no shared
// body's): its method made real, the call's frame given that function's
// context (the template's values given back), its registers turned to the
// copy's cells. Allocates and may collect; moves no node.
[[gnu::noinline]] void make_real(Act& a) {
  if (!a.owner || !function::is_shared(a.R - 1)) return;
  collector::KeepNodes keep;
  const Node tctx = function::shared_context(a.R - 1);
  function::materialize(a.R - 1);
  const Node fctx = function::context_of(a.R - 1);
  CallFrame* fr = a.frame;
  stack::values_of(tctx) = fr->saved;
  fr->fctx = fctx;
  fr->saved = stack::values_of(fctx);
  stack::values_of(fctx) = off(a.R);
  // A call of the same method under way here (its frame pushed while this
  // run held the template's context, the method already real) gives back
  // this run's values when it ends, not those it found when pushed.
  for (CallFrame* q = fr + 1; q < stack::cs.top; q++)
    if (q->fctx == fctx && q->type() == FrameType::function && !q->body()) q->saved = off(a.R);
  memory::kept_local.key = ~0u;
  const Realized r(a);
  for (Cell *c = a.R, *e = a.R + a.f->top; c < e; c++) r.map(c);
}

// Whether a shared body's run is (or must be) made real: its owner's
// method has become a function of its own, here or elsewhere (its body
// looked at, changed). The interpreter then runs the rest of each block.
// A run found not real stays so until some method is made real (counted by
// made_count), so the lookup is made once per such event.
inline bool gone_real(Act& a) {
  if (!a.owner || a.made == function::made_count) return false;
  const bool real = !function::is_shared(a.R - 1) || function::materialized(a.R - 1);
  if (!real) a.made = function::made_count;
  return real;
}

// A constant of the form as the run sees it: a shared body's run made
// real first, the template's cell turned to the copy's.
Cell seen(Act& a, const Cell& k) {
  if (!a.owner) return k;
  make_real(a);
  Cell c = k;
  Realized(a).map(&c);
  return c;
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
inline void place(Act& a, const Stmt& st_in, int32_t pos) {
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
[[gnu::noinline]] bool set_through_context(Act& a, const Ins* ip, const Cell& w) {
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

// The place of point x's statement, for a call out of the code.
inline void place_at(Act& a, int32_t x) {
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

// An equality of words, none, logic values, datatypes, chars and numbers
// (a field holding a word compared with a lit-word, a value with none): the
// comparison action's answer, which for these can neither fail nor run
// anything. False for any other operation or operands.
bool plain_equality(int iop, Cell* out, const Cell* l, const Cell* r) {
  if ((iop & ~INT_STRICT) != INT_EQ && iop != INT_NE) return false;
  const auto plain = [](TypeId t) {
    return t == T_NONE || t == T_LOGIC || (t >= T_WORD && t <= T_REFINEMENT) || t == T_DATATYPE ||
           t == T_INTEGER || t == T_FLOAT || t == T_CHAR;
  };
  if (!plain(type_of(l)) || !plain(type_of(r))) return false;
  Cell a = *l, b = *r;
  const int op = iop == INT_NE ? COMP_NOT_EQUAL : iop & INT_STRICT ? COMP_STRICT_EQUAL : COMP_EQUAL;
  *out = actions::compare_truth(&a, &b, op) ? fixed_true : fixed_false;
  return true;
}

// Chars and pairs, whose operations the interpreter leaves to their
// operators' calls: their comparisons with their own type (which the
// comparison action answers and which cannot fail), and the add, subtract
// and multiply of a char by a char or an integer, of an integer by a char
// and of a pair by a pair or an integer, as the actions compute them when
// the result neither leaves the char range nor overflows a coordinate.
// False, having done nothing, for anything else (the operator's call then
// answers, or raises its error).
// Whether the operator of iop takes a char or a pair on its left, among
// the operations char_pair_arith may compute.
inline bool char_pair_left(int iop, const Cell* l) {
  if (!is_type(l, T_CHAR) && !is_type(l, T_PAIR)) return false;
  return (iop & INT_COMPARE) || iop == INT_ADD || iop == INT_SUB || iop == INT_MUL;
}

bool char_pair_arith(int iop, Cell* out, const Cell* l, const Cell* r) {
  const TypeId lt = type_of(l), rt = type_of(r);
  if (lt != T_CHAR && lt != T_PAIR && rt != T_CHAR) return false;
  if (iop & INT_COMPARE) {
    if (lt != rt) return false;
    int op;
    switch (iop & ~INT_STRICT) {
      case INT_EQ: op = iop & INT_STRICT ? COMP_STRICT_EQUAL : COMP_EQUAL; break;
      case INT_NE: op = COMP_NOT_EQUAL; break;
      case INT_LT: op = COMP_LESSER; break;
      case INT_LE: op = COMP_LESSER_EQUAL; break;
      case INT_GT: op = COMP_GREATER; break;
      case INT_GE: op = COMP_GREATER_EQUAL; break;
      default: return false;
    }
    Cell a = *l, b = *r;
    *out = actions::compare_truth(&a, &b, op) ? fixed_true : fixed_false;
    return true;
  }
  if (iop != INT_ADD && iop != INT_SUB && iop != INT_MUL) return false;
  const int op = iop == INT_ADD ? OP_ADD : iop == INT_SUB ? OP_SUB : OP_MUL;
  if (lt == T_CHAR && (rt == T_CHAR || rt == T_INTEGER)) {
    Cell scratch = integer::make_cell(0);
    const int32_t res = integer::do_math_op(get_int(l), get_int(r), op, &scratch);
    if (!is_type(&scratch, T_INTEGER) || res < 0 || res > char_::MAX_CODE_POINT) return false;  // its overflow error
    *out = *l;
    char_::set_code_point(out, res);
    return true;
  }
  if (lt == T_INTEGER && rt == T_CHAR) {
    const int32_t a = get_int(l), b = get_int(r);
    *out = *l;
    integer::do_math_op(a, b, op, out);  // an overflow makes it the float
    return true;
  }
  if (lt == T_PAIR && (rt == T_PAIR || rt == T_INTEGER)) {
    const int32_t x2 = rt == T_PAIR ? pair::x(r) : get_int(r), y2 = rt == T_PAIR ? pair::y(r) : get_int(r);
    Cell sx = integer::make_cell(0), sy = integer::make_cell(0);
    const int32_t rx = integer::do_math_op(pair::x(l), x2, op, &sx), ry = integer::do_math_op(pair::y(l), y2, op, &sy);
    if (!is_type(&sx, T_INTEGER) || !is_type(&sy, T_INTEGER)) return false;  // made points by the action
    *out = *l;
    pair::set_x(out, rx);
    pair::set_y(out, ry);
    return true;
  }
  return false;
}

// Integer arithmetic and comparison of two integers as the interpreter
// computes them in place, plus division (which the interpreter leaves to the
// action) and the plain equalities: false where the action would raise or
// the types are others.
[[gnu::noinline]] bool arith_other(int iop, Cell* out, const Cell* l, const Cell* r) {
  if (iop == INT_DIV) {
    if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) {
      const int32_t a = get_int(l), b = get_int(r);
      if (b == 0 || (b == -1 && a == INT32_MIN)) return false;
      if (a % b == 0) {
        if (out != l) *out = *l;
        integer::set_whole(out, a / b);
      } else {
        *out = Cell{T_FLOAT, 0, 0, 0};
        put_double(out, double(a) / double(b));
      }
      return true;
    }
    if (!(is_type(l, T_FLOAT) && is_type(r, T_FLOAT))) return false;
  }
  if (!inline_left(iop, l) || !inline_scalar(r) || !takes_inline(iop, l, r))
    return plain_equality(iop, out, l, r) || char_pair_arith(iop, out, l, r);
  if (out != l) *out = *l;
  scalar_infix(iop, out, r);
  return true;
}
// Two integers are computed in place, into out (the left operand's copy
// there first): a cell built aside and copied whole would wait on its own
// partial stores.
[[gnu::always_inline]] inline bool arith(int iop, Cell* out, const Cell* l, const Cell* r) {
  if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER) && iop != INT_DIV && iop != INT_REM) [[likely]] {
    const int32_t b = get_int(r);
    if (out != l) *out = *l;
    integer_infix(iop, out, b);
    return true;
  }
  if (is_type(l, T_FLOAT) && is_type(r, T_FLOAT) && iop >= INT_ADD && iop <= INT_DIV) {
    // Two floats: the type stays (an overflow is an infinity).
    const double x = get_double(l), y = get_double(r);
    if (out != l) *out = *l;
    put_double_whole(out, iop == INT_ADD ? x + y : iop == INT_SUB ? x - y : iop == INT_MUL ? x * y : x / y);
    return true;
  }
  return arith_other(iop, out, l, r);
}

// A trace started during a call the code made: the call's return event,
// as the interpreter's call sends it once tracing is on.
[[gnu::noinline, gnu::cold]] void traced_return(Act& a, const Ins& i, const Site& s) {
  const Stmt& st = a.f->stmts[static_cast<size_t>(a.f->deopts[static_cast<size_t>(i.b)].stmt)];
  place(a, st, st.at);
  Cell name = a.f->k[static_cast<size_t>(s.name)];
  if (CallFrame* fr = stack::top_frame()) set_word_context(&name, fr->ctx);
  trace::event(trace::return_, a.R + st.code, i.k, &name, stack::base());
}

// The callee a path's call finds now: the head word's value when it is
// the callable itself, else the field its steps reach (words through
// objects, integers through blocks); null when the steps go elsewhere.
const Cell* path_callee(const Cell* path, int32_t path_at, Cell* name, Node owner) {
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

// A path read as the interpreter's walk reads it when no step can run code
// or fail: fields of objects by words, cells of blocks by integers (none
// out of range), a word's integer by a get-word. 1 when read into out; 0
// for anything else (the interpreter then reads it itself), -1 when a step
// reaches a callable: the path is a call now, which the form did not guess
// when it was decoded.
int read_path(const Cell* path, Cell* out, Node owner) {
  SeriesBuf* pb = series::buf(path);
  const int32_t head = series::head(path), len = static_cast<int32_t>(pb->cell_count());
  if (head >= len || !is_type(pb->cells() + head, T_WORD)) return 0;
  const Cell* v = head_value(pb->cells() + head, owner);
  if (!v || active(v)) return v && callable(type_of(v)) ? -1 : 0;
  Cell coord;  // a pair's coordinate or a string's char, read
  for (int32_t i = head + 1; i < len; i++) {
    const Cell* el = pb->cells() + i;
    if (is_type(el, T_GET_WORD)) {
      el = bound_value(el);
      if (!el || !is_type(el, T_INTEGER)) return 0;
    }
    if (is_type(v, T_OBJECT) && is_type(el, T_WORD)) {
      const Node ctx = object::context_of(v);
      const int32_t index = object::path_field(ctx, el);
      if (index < 0) return 0;
      v = context::values(ctx) + index;
    } else if ((is_type(v, T_BLOCK) || is_type(v, T_PAREN)) && is_type(el, T_INTEGER)) {
      v = series::pick_cell(v, series::pick_offset(get_int(el)));
    } else if (is_type(v, T_STRING) && is_type(el, T_INTEGER)) {
      // A char of a string (none out of range), as a pick gives it.
      const int32_t p = series::pick_position(v, get_int(el));
      SeriesBuf* b = series::buf(v);
      coord = p < 0 ? fixed_none : char_::make_cell(string::get_char(b->head_ptr() + (int64_t{p} << series::shift_of(b)), b->unit()));
      v = &coord;
    } else if (is_type(v, T_PAIR) && (is_type(el, T_WORD) || is_type(el, T_INTEGER))) {
      const int axis = is_type(el, T_INTEGER)                      ? get_int(el)
                       : words::is(word_symbol(el), words::W::x) ? 1
                       : words::is(word_symbol(el), words::W::y) ? 2
                                                                 : 0;
      if (axis != 1 && axis != 2) return 0;  // the step's error
      coord = integer::make_cell(axis == 1 ? pair::x(v) : pair::y(v));
      v = &coord;
    } else {
      return 0;
    }
    if (is_type(v, T_UNSET)) return 0;
    if (callable(type_of(v))) {
      if (i < len - 1) return -1;
      *out = *v;
      return -2;
    }
  }
  if (active(v)) return 0;
  *out = *v;
  return 1;
}

// The cell a path of object fields reaches from v, its head's value, by
// the steps kept at c; null when a step meets another kind of value or
// another word table, or c holds none now.
inline Cell* kept_steps(const FieldSteps& c, const Cell* v) {
  if (c.epoch != collector::collections) return nullptr;
  Cell* at = nullptr;
  for (int32_t s = 0; s < c.n; s++) {
    if (!is_type(v, T_OBJECT)) return nullptr;
    const Node ctx = object::context_of(v);
    Cell* vals;
    if (context::table_of(ctx) != c.table[s] || !(vals = context::heap_values(ctx))) return nullptr;
    v = at = vals + c.index[s];
  }
  return at;
}

// Keeps at c the steps of path (its head's value v) when each is a field
// word of an object; a path met with ever other tables stops being kept.
[[gnu::noinline]] void keep_steps(FieldSteps& c, const Cell* path, const Cell* v) {
  if (switches::reference || c.misses > 16) return;
  c.misses++;
  c.epoch = ~0u;
  SeriesBuf* pb = series::buf(path);
  const int32_t head = series::head(path), len = static_cast<int32_t>(pb->cell_count());
  if (len - head - 1 > FieldSteps::MAX || len - head < 2) return;
  for (int32_t i = head + 1, s = 0; i < len; i++, s++) {
    const Cell* el = pb->cells() + i;
    if (!v || !is_type(v, T_OBJECT) || !is_type(el, T_WORD)) return;
    const Node ctx = object::context_of(v);
    const int32_t index = object::path_field(ctx, el);
    Cell* vals = context::heap_values(ctx);
    if (index < 0 || !vals) return;
    c.table[s] = context::table_of(ctx);
    c.index[s] = index;
    v = vals + index;
  }
  c.n = len - head - 1;
  c.epoch = collector::collections;
}

// The value a path instruction's head word reads: its slot of the call's
// own (a), else as the path's walk reads it.
inline const Cell* path_head(const Ins* ip, const Cell* R, const Cell* K, Node owner) {
  if (ip->a >= 0) return R + ip->a;
  const Cell* p = K + ip->k;
  return head_value(series::buf(p)->cells() + series::head(p), owner);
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

// The path of a PATH instruction, reaching a function of no arguments,
// walked as the interpreter walks it (the call made there), its value into
// the instruction's register; the frames the code left out pushed around
// it. False when an exit is pending.
[[gnu::noinline]] bool call_path(Act& a, const Ins* ip) {
  Cell* R = a.R;
  const int32_t m = materialize(a.f, R, a.f->deopts[static_cast<size_t>(ip->b)]);
  stack::set_top(R + a.f->top);
  a.rec.lazy = ip;
  Cell* path = stack::push(&a.f->k[static_cast<size_t>(ip->k)]);
  if (ip->sub) interpreter::eval_path_in(a.owner, path, false, nullptr);
  else interpreter::eval_path(path, nullptr, 0, 0, false, false, true, false, nullptr);
  if (throwing()) return false;
  const Cell v = *(stack::top() - 1);
  pop_frames(m);
  stack::set_top(R + a.f->top);
  R[ip->d] = v;
  return true;
}

// A path of a word holding a block and an index (an integer, or a get-word
// holding one): the block and the index's cell, into v and el; false for
// any other path.
bool block_at_index(const Cell* path, Node owner, const Cell*& v, const Cell*& el) {
  SeriesBuf* pb = series::buf(path);
  const int32_t head = series::head(path);
  if (static_cast<int32_t>(pb->cell_count()) - head != 2 || !is_type(pb->cells() + head, T_WORD)) return false;
  v = head_value(pb->cells() + head, owner);
  el = pb->cells() + head + 1;
  if (is_type(el, T_GET_WORD)) el = bound_value(el);
  return v && is_type(v, T_BLOCK) && el && is_type(el, T_INTEGER);
}

// A set-path of a word holding a block and an index (an integer, or a
// get-word holding one), its frame pushed, its path at base and its value
// above: the value poked in as the path's own step does it, with none of
// the general walk's work cells, its result left on top as that walk
// leaves it. False, nothing done, for any other path, while a trace is on
// (its events), or near the data stack's end (where the walk's own cells
// would meet the limit).
bool write_path(Cell* base, Node owner) {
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
bool poke_path(const Cell* path, const Cell* value) {
  const Cell *v, *el;
  if (trace::tracing || !block_at_index(path, 0, v, el)) return false;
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
int32_t pick_arm(const Cell* cases, const Cell* value, int32_t arms) {
  const int32_t j = natives::switch_find(cases, value);
  if (j < 0) return arms;
  const Cell* c = series::buf(cases)->cells();
  int32_t n = 0;
  for (int32_t i = series::head(cases); i < j; i++) n += is_type(c + i, T_BLOCK);
  return n;
}

// Whether fn, met at a call site now, takes its arguments as the callee the
// site was decoded for: the same function, or one of the same type whose
// arguments are as many and all ordinary, when the site's were.
bool same_shape(Site& s, const Cell* decoded, const Cell* fn) {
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
bool args_accepted(const Site& s, const Cell* start) {
  const Cell* more = more_of(start);
  if (!is_type(more + 1, T_BLOCK)) return true;  // made at the call: checked there (a function's first call)
  SeriesBuf* cb = series::buf(more + 1);
  const Cell* c = cb->cells();
  const int32_t n = static_cast<int32_t>(cb->cell_count());
  int32_t k = 0;
  for (int32_t i = 0; i < n && k < s.arity; i++) {
    if (is_type(c + i, T_REFINEMENT) || is_type(c + i, T_INTEGER)) break;
    if (!is_type(c + i, T_TYPESET) || arg_class(c + i) == ArgClass::returns) continue;
    if (!accepts(c + i, type_of(start + 1 + k))) return false;
    k++;
  }
  return true;
}

// pick, poke and length? of a block (an index within it) done in place,
// the result at start: what the action gives for these values.
inline bool series_in_place(SeriesOp op, Cell* start) {
  Cell* s = start + 1;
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
  if (p < 0) return false;
  Cell* cell = b->cells() + p;
  if (op == SeriesOp::pick) {
    *start = *cell;
    return true;
  }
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

// The form a call of the function at start runs from, through the site's
// cache; null when the body runs in the interpreter this time (traced,
// library code, no form yet, or too little room left on the stacks).
Form* callee_form(Site& s, const Cell* start, Cell* args) {
  if (trace::tracing || (start->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY))) return nullptr;
  const Node more = callable::more_node(start);
  Form* g = s.more == more && s.form && s.form->gen == s.gen && !s.form->superseded ? s.form : nullptr;
  if (!g) {
    g = form_for(start, args);
    if (!g) return nullptr;
    s.more = more;
    s.form = g;
    s.gen = g->gen;
  }
  if (g->stale || g->superseded) return nullptr;
  if (g->epoch != stamp::bindings() && !recheck(g)) return nullptr;
  if (args + g->top >= stack::ds.end || stack::cs.top + g->frames_max + 1 >= stack::cs.end) return nullptr;
  g->used = collector::collections;
  return g;
}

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
        if (a.site < 0 && a.fn >= 0) R[a.h] = f->k[static_cast<size_t>(a.fn)];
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

// Hands the rest of the statement at point x to the interpreter: the frames
// the code left out pushed, the constructs open around the point taken over
// one by one, innermost first, from where the last one ended. The code then
// goes on at the next statement when the statement ended where it expected
// and the form still holds, else the interpreter runs the rest of the
// statement's block too and the code goes on after the block. walk: the
// instruction is a WALK, whose expression the interpreter evaluates first;
// when that ends where expected, the code goes on at the next instruction.
// Sets pc; false when a pending exit is left.
bool resume(Act& a, int32_t x, const Ins*& pc, bool walk) {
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
    return true;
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
          finish_set_word(at);
          break;
        case AK::set_path:
          lookahead(at + 1);
          if (throwing()) return false;
          finish_set_path(at);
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
    if (st.mode == 3) natives::case_rest(code, pos, end, R + st.h - 1);
    else natives::any_all_rest(st.mode == 2, code, pos, end, R + st.h);
    if (throwing()) return false;
    pop_frames(st.open - st.real);
    stack::set_top(R + f->top);
    pc = f->code.data() + st.after;
    return true;
  }
  if (pos < end) {
    walk_rest(code, pos, end, R + st.h);
    if (throwing()) return false;
  }
  // The block ends: a trace on now sees it end.
  if (trace::tracing) trace::fire(trace::exit, code, static_cast<int32_t>(series::buf(code)->cell_count()), nullptr, R + st.h);
  stack::set_top(R + f->top);
  pc = f->code.data() + st.after;
  return true;
}

}  // namespace

// What the loop does when a point hands over: see exec's `deopt`.
namespace {

enum class Step { go_on, returned, exit_exec };

struct Runner {
  size_t base;  // the activations below are other runs'

  // The pending exit after a call into C++ (or a run of the interpreter):
  // landed in the activation it targets (a return, or a break or continue of
  // one of its loops), or passed on past the activations it unwinds. Sets pc
  // and answers go_on when one takes it; exit_exec when it leaves this run.
  Step land(const Ins*& pc) {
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
};

}  // namespace

}  // namespace xeb::interpreter::compiled

namespace xeb::interpreter {

void resolve_place(CodeRec* r) {
  using namespace compiled;
  Act* a = reinterpret_cast<Act*>(reinterpret_cast<char*>(r) - offsetof(Act, rec));
  const Ins* i = static_cast<const Ins*>(r->lazy);
  r->lazy = nullptr;
  const bool on_x = i->op == I::NEXT || i->op == I::STEP || i->op == I::RETEV || i->op == I::FRESET;
  const int32_t x = on_x ? i->x : i->b;
  if (x >= 0) place_at(*a, x);
}

}  // namespace xeb::interpreter

namespace xeb::interpreter::compiled {

void abandon() { acts.n = 0; }

void redirect_owners() {
  for (size_t i = 0; i < acts.size(); i++)
    if (acts.a[i].owner) collector::redirect(&acts.a[i].owner);
}

void touch_running() {
  for (size_t i = 0; i < acts.size(); i++) acts.a[i].f->used = collector::collections;
}

Run exec(Form* f, Cell* R, CallFrame* frame, Node owner) {
  if (!acts.a) acts.a = new Act[stack::MAX_FRAMES + 2];
  Runner run{acts.size()};
  acts.push(f, R, nullptr, 0, frame, owner);
  // On every way out (errors included) the activations of this run go.
  struct Unwind {
    size_t base;
    CodeRec* chain;
    ~Unwind() {
      acts.resize(base);
      interpreter::code_chain() = chain;
    }
  } unwind{run.base, acts.back().rec.prev};
  const Cell* K = f->k.data();
  const Ins* pc = f->code.data();
  stack::set_top(R + f->top);

#define XEB_ACT (acts.back())
#define XEB_RELOAD()            \
  do {                          \
    f = XEB_ACT.f;              \
    R = XEB_ACT.R;              \
    K = f->k.data();            \
  } while (0)
  // Each handler ends in a jump of its own to the next one's: one indirect
  // jump per handler predicts better than a switch's one. The empty
  // assembly, told apart by its number, keeps the compiler from merging
  // those jumps back into one.
  static const void* const handlers[] = {&&L_K, &&L_MOVE, &&L_LOCAL, &&L_WORD, &&L_GETW, &&L_SETL, &&L_SETW, &&L_ARITH, &&L_ARITHK, &&L_JMP, &&L_JF, &&L_JT, &&L_JFS, &&L_CALLEE, &&L_FPUSH, &&L_FPOP, &&L_CALL, &&L_RET, &&L_WALK, &&L_STALE, &&L_POLL, &&L_COUNT, &&L_NEXT, &&L_ITER, &&L_STEP, &&L_BREAKTO, &&L_PATH, &&L_SETPATH, &&L_NCALLV, &&L_RETEV, &&L_ARGCHK, &&L_LEFTCHK, &&L_ARITHW, &&L_ARITHJ, &&L_ARITHKJ, &&L_ARITHWJ, &&L_WARITH, &&L_WARITHK, &&L_WARITHW, &&L_WARITHJ, &&L_WARITHKJ, &&L_WARITHWJ, &&L_OWORD, &&L_OSETW, &&L_KREAL, &&L_SERIES, &&L_FITER, &&L_FSTEP, &&L_FRESET, &&L_SWITCH};
  static_assert(sizeof handlers / sizeof *handlers == static_cast<size_t>(I::SWITCH) + 1);
#define XEB_STR2(n) #n
#define XEB_STR(n) XEB_STR2(n)
#define XEB_NEXT()                                           \
  do {                                                       \
    ip = pc++;                                               \
    const void* handler_ = handlers[static_cast<size_t>(ip->op)]; \
    asm("# dispatch " XEB_STR(__COUNTER__) : "+r"(handler_)); \
    goto* handler_;                                          \
  } while (0)

  const Ins* ip;
  XEB_NEXT();
  for (;;) {
    switch (ip->op) {
      case I::K: L_K:
        R[ip->d] = K[ip->k];
        XEB_NEXT();
      case I::MOVE: L_MOVE:
        R[ip->d] = R[ip->a];
        XEB_NEXT();
      case I::KREAL: L_KREAL:
        R[ip->d] = seen(XEB_ACT, K[ip->k]);
        XEB_NEXT();
      case I::LOCAL: L_LOCAL: {
        const Cell* v = R + ip->a;
        if (ip->sub) {
          // The word after a value: an operator would take the value.
          if (is_type(v, T_OP)) [[unlikely]] goto deopt;
          XEB_NEXT();
        }
        if (active(v)) [[unlikely]] goto deopt;
        R[ip->d] = *v;
        XEB_NEXT();
      }
      case I::WORD: L_WORD: {
        const Cell* v = bound_value(K + ip->k);
        if (!v) [[unlikely]] v = self_value(K + ip->k, word_context(K + ip->k));
        if (ip->sub) {
          // The word after a value: an operator would take the value.
          if (v && is_type(v, T_OP)) [[unlikely]] goto deopt;
          XEB_NEXT();
        }
        if (!v || active(v)) [[unlikely]] goto deopt;
        R[ip->d] = *v;
        XEB_NEXT();
      }
      case I::GETW: L_GETW: {
        const Cell* v = bound_value(K + ip->k);
        if (!v) [[unlikely]] v = self_value(K + ip->k, word_context(K + ip->k));
        if (!v) [[unlikely]] goto deopt;
        R[ip->d] = *v;
        XEB_NEXT();
      }
      case I::SETL: L_SETL:
        // The value stored, and left where the set-word began.
        if (is_type(R + ip->d, T_UNSET)) [[unlikely]] goto deopt;
        R[ip->a] = R[ip->d];
        R[ip->d - 1] = R[ip->d];
        XEB_NEXT();
      case I::OWORD: L_OWORD: {
        const Cell* v = owner_value(XEB_ACT.owner, K + ip->k);
        if (ip->sub == 1) {
          if (v && is_type(v, T_OP)) [[unlikely]] goto deopt;
          XEB_NEXT();
        }
        if (!v || (ip->sub == 0 && active(v))) [[unlikely]] goto deopt;
        R[ip->d] = *v;
        XEB_NEXT();
      }
      case I::SETW: L_SETW:
        if (is_type(R + ip->d, T_UNSET)) [[unlikely]] goto deopt_b;
        if (set_word_direct(K + ip->k, R + ip->d)) {
          R[ip->d - 1] = R[ip->d];
          // A callable stored, or one overwritten, moves the binding epoch.
          if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
            if (ip->x >= 0) goto deopt;
            f->stale = true;
          }
          XEB_NEXT();
        }
        if (!set_through_context(XEB_ACT, ip, K[ip->k])) goto pending;
        goto after_call;
      case I::OSETW: L_OSETW: {
        if (is_type(R + ip->d, T_UNSET)) [[unlikely]] goto deopt_b;
        // A shared body's word for a field: the owner's.
        Cell w = K[ip->k];
        set_word_context(&w, XEB_ACT.owner);
        if (set_word_direct(&w, R + ip->d)) {
          R[ip->d - 1] = R[ip->d];
          if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
            if (ip->x >= 0) goto deopt;
            f->stale = true;
          }
          XEB_NEXT();
        }
        if (!set_through_context(XEB_ACT, ip, w)) goto pending;
        goto after_call;
      }
      case I::ARITH: L_ARITH:
        if (!arith(ip->sub, R + ip->d, R + ip->a, R + ip->b)) [[unlikely]] goto deopt;
        XEB_NEXT();
      case I::ARITHK: L_ARITHK:
        if (!arith(ip->sub, R + ip->d, R + ip->a, K + ip->k)) [[unlikely]] goto deopt;
        XEB_NEXT();
      case I::ARITHW: L_ARITHW: {
        const Cell* v = bound_value(K + ip->k);
        if (!v || !arith(ip->sub, R + ip->d, R + ip->a, v)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::ARITHJ: L_ARITHJ:
        if (!arith(ip->sub, R + ip->d, R + ip->a, R + ip->b)) [[unlikely]] goto deopt;
        if (is_false(R + ip->d)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::ARITHKJ: L_ARITHKJ:
        if (!arith(ip->sub, R + ip->d, R + ip->a, K + ip->k)) [[unlikely]] goto deopt;
        if (is_false(R + ip->d)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::ARITHWJ: L_ARITHWJ: {
        const Cell* v = bound_value(K + ip->k);
        if (!v || !arith(ip->sub, R + ip->d, R + ip->a, v)) [[unlikely]] goto deopt;
        if (is_false(R + ip->d)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::WARITH: L_WARITH: {
        const Cell* l = bound_value(K + ip->a);
        if (!l || !arith(ip->sub, R + ip->d, l, R + ip->b)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::WARITHK: L_WARITHK: {
        const Cell* l = bound_value(K + ip->a);
        if (!l || !arith(ip->sub, R + ip->d, l, K + ip->k)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::WARITHW: L_WARITHW: {
        const Cell* l = bound_value(K + ip->a);
        const Cell* v = bound_value(K + ip->k);
        if (!l || !v || !arith(ip->sub, R + ip->d, l, v)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::WARITHJ: L_WARITHJ: {
        const Cell* l = bound_value(K + ip->a);
        if (!l || !arith(ip->sub, R + ip->d, l, R + ip->b)) [[unlikely]] goto deopt;
        if (is_false(R + ip->d)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::WARITHKJ: L_WARITHKJ: {
        const Cell* l = bound_value(K + ip->a);
        if (!l || !arith(ip->sub, R + ip->d, l, K + ip->k)) [[unlikely]] goto deopt;
        if (is_false(R + ip->d)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::WARITHWJ: L_WARITHWJ: {
        const Cell* l = bound_value(K + ip->a);
        const Cell* v = bound_value(K + ip->k);
        if (!l || !v || !arith(ip->sub, R + ip->d, l, v)) [[unlikely]] goto deopt;
        if (is_false(R + ip->d)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::JMP: L_JMP:
        pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::JF: L_JF:
        if (is_false(R + ip->a)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::JT: L_JT:
        if (!is_false(R + ip->a)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::JFS: L_JFS: {
        const int t = logic::truth(R + ip->a);
        if (t < 0) [[unlikely]] {
          if (!ip->sub) goto deopt;
          // A loop's own test: its native raises no-return.
          const Deopt& d = f->deopts[static_cast<size_t>(ip->x)];
          materialize(f, R, d);
          place_at(XEB_ACT, ip->x);
          fire(Err::no_return);
        }
        if (t == 0) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::CALLEE: L_CALLEE: {
        Site& s = f->sites[static_cast<size_t>(ip->j)];
        const Cell* fn;
        switch (static_cast<Callee>(ip->sub)) {
          case Callee::konst: fn = K + ip->k; break;
          case Callee::slot: fn = R + ip->a; break;
          case Callee::word: fn = bound_value(K + s.name); break;
          case Callee::owner: fn = owner_value(XEB_ACT.owner, K + s.name); break;
          default: fn = path_callee(K + s.path, s.path_at, R + ip->d - 3, ip->b ? XEB_ACT.owner : 0); break;
        }
        if (!fn) [[unlikely]] goto deopt;
        // Copied first: the shape's check may make the callee's argument
        // cache, and a collection then moves what fn points into.
        R[ip->d] = *fn;
        // A shared method stays one (its template's form runs it for its
        // owner), unless it has been made real meanwhile.
        if (function::is_shared(R + ip->d)) [[unlikely]] {
          if (const Cell* made = function::materialized(R + ip->d)) R[ip->d] = *made;
        }
        if (!same_shape(s, K + ip->k, R + ip->d)) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::FPUSH: L_FPUSH:
        push_frame_of(f, R, f->frames[static_cast<size_t>(ip->k)]);
        stack::set_top(R + f->top);
        XEB_NEXT();
      case I::FPOP: L_FPOP:
        pop_frames(ip->a);
        stack::set_top(R + f->top);
        XEB_NEXT();
      case I::CALL: L_CALL: {
        Site& s = f->sites[static_cast<size_t>(ip->j)];
        Cell* start = R + ip->d;
        Cell* args = start + 1;
        if (is_type(start, T_FUNCTION)) {
          // A function whose form the site knows, run in this loop: its
          // arguments checked by the form's typesets, its other slots
          // started from the form's values.
          Form* g = s.form;
          if (g && s.more != callable::more_node(start)) [[unlikely]] {
            // Another function at this site (a method of another object
            // made from the same prototype): its form, when found at once.
            if (Form* r = recent_form(start)) {
              s.more = callable::more_node(start);
              s.form = g = r;
              s.gen = r->gen;
            }
          }
          if (g && s.more == callable::more_node(start) && g->gen == s.gen && !g->stale && !g->superseded &&
              g->epoch == stamp::bindings() && !trace::tracing &&
              !(start->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) && args + g->top < stack::ds.end &&
              stack::cs.top + g->frames_max + 2 < stack::cs.end) [[likely]] {
            if (g->typed) {
              for (int32_t k = 0; k < g->arity; k++) {
                const int t = type_of(args + k);
                if (!(g->types[static_cast<size_t>(k)][t >> 3] & (0x80 >> (t & 7)))) [[unlikely]] goto deopt_b;
              }
            }
            const Node fctx = function::call_context(start);
            if (!ip->sub) {
              stack::set_top(args);
              stack::push_frame(s.method ? start - 3 : K + s.name, frame_flags(FrameType::function) | FRAME_INTERP,
                                fctx | uint64_t{stack::values_of(fctx)} << 32);
            }
            for (size_t k = 0; k < g->inits.size(); k++) args[static_cast<size_t>(g->arity) + k] = g->inits[k];
            for (const auto& [slot, flag] : s.slots) args[slot] = fixed_true;  // the path's refinements
            CallFrame* fr = stack::top_frame();
            stack::set_base(args);
            stack::enter_body(fctx);
            g->used = collector::collections;
            counts.compiled_calls++;
            XEB_ACT.rec.lazy = ip;
            acts.push(g, args, pc, ip->d, fr, g->tmpl >= 0 ? function::context_of(start) : 0);
            f = g;
            R = args;
            K = f->k.data();
            stack::set_top(R + f->top);
            pc = f->code.data();
            if (interrupt::is_pending()) [[unlikely]] {
              if (interrupt::take()) goto pending;
            }
            XEB_NEXT();
          }
        }
        if (!args_accepted(s, start)) [[unlikely]] goto deopt_b;
        if (!ip->sub) {
          // The frame, left out while the arguments were made.
          stack::set_top(args);
          const Cell* name = s.method ? start - 3 : K + s.name;
          if (is_type(start, T_FUNCTION)) {
            const Node fctx = function::call_context(start);
            stack::push_frame(name, frame_flags(FrameType::function) | FRAME_INTERP,
                              fctx | uint64_t{stack::values_of(fctx)} << 32);
          } else {
            stack::push_frame(name, frame_flags(FrameType::native) | FRAME_INTERP);
          }
        }
        stack::set_top(args + s.count);
        XEB_ACT.rec.lazy = ip;
        if (is_type(start, T_FUNCTION)) {
          // Its other slots start as every call starts them.
          Cell* more = more_of(start);
          if (!is_type(more + 1, T_BLOCK)) cache_spec(start);
          more = more_of(start);
          const Cell* cache = series::buf(more + 1)->cells();
          const int32_t ncache = static_cast<int32_t>(series::buf(more + 1)->cell_count());
          each_start(cache, s.arity, ncache, [](const Cell& v) { *stack::push_new() = v; });
          for (const auto& [slot, flag] : s.slots) args[slot] = fixed_true;  // the path's refinements
          Form* g = callee_form(s, start, args);
          if (!g && function::is_shared(start)) {
            // A shared method with no form for its template now runs as
            // the function it stands for: made real, its frame given that
            // function's context.
            const Node tctx = function::shared_context(start);
            function::materialize(start);
            retarget(stack::top_frame(), tctx, function::context_of(start));
            g = callee_form(s, start, args);
          }
          if (g) {
            counts.compiled_calls++;
            // The callee's code, in this loop.
            CallFrame* fr = stack::top_frame();
            const Node owner = g->tmpl >= 0 ? function::context_of(start) : 0;
            stack::enter_body(function::call_context(start));
            acts.push(g, args, pc, ip->d, fr, owner);
            XEB_RELOAD();
            stack::set_top(R + f->top);
            pc = f->code.data();
            if (interrupt::is_pending()) [[unlikely]] {
              if (interrupt::take()) goto pending;
            }
            XEB_NEXT();
          }
          if ((start->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) == HDR_LIBRARY && !trace::tracing) {
            interpreter::eval_function_library(start);
          } else {
            counts.walked_calls++;
            interpreter::eval_function_walked(start);
          }
        } else if (is_type(start, T_NATIVE)) {
          natives::Entry e = natives::entry(static_cast<int>(native::index(start)));
          if (!e) fire(Err::not_done);
          e(false, refs_of(s));
        } else if (is_type(start, T_ACTION)) {
          actions::Entry e = actions::entry(static_cast<int>(native::index(start)));
          if (!e) fire(Err::not_done);
          e(refs_of(s));
        } else {
          interpreter::call_routine(start);
        }
        if (throwing()) goto pending;
        if (trace::tracing) [[unlikely]] traced_return(XEB_ACT, *ip, s);
        {
          Cell r = *stack::base();
          if (is_type(start, T_FUNCTION)) stack::unwind_func();
          else stack::unwind();
          *start = r;
        }
        goto after_call;
      }
      case I::RET: L_RET: {
        if (ip->a == -2) goto ret;  // a loop form's: the value stays where the native finds it
        Cell v = ip->a >= 0 ? R[ip->a] : fixed_unset;
        if (ip->sub && XEB_ACT.frame) {
          stack::cs.top = XEB_ACT.frame + 1;
          stack::set_base(R);
        }
        R[0] = v;
        goto ret;
      }
      case I::WALK: L_WALK:
        goto walk;
      case I::STALE: L_STALE:
        // sub: a shared body's, whose run may have been made real.
        if (f->stale || (f->epoch != stamp::bindings() && !recheck(f)) || (ip->sub && gone_real(XEB_ACT))) [[unlikely]]
          goto deopt;
        XEB_NEXT();
      case I::POLL: L_POLL:
        counts.compiled_rounds += ip->sub;
        if (interrupt::is_pending()) [[unlikely]] {
          const Deopt& d = f->deopts[static_cast<size_t>(ip->x)];
          const int32_t m = materialize(f, R, d);
          if (interrupt::take()) goto pending;
          pop_frames(m);
          stack::set_top(R + f->top);
        }
        XEB_NEXT();
      case I::COUNT: L_COUNT: {
        Cell* c = R + ip->a;
        if (!is_type(c, T_INTEGER) && !is_type(c, T_FLOAT)) [[unlikely]] {
          if (ip->x < 0) return Run::not_taken;
          goto deopt;
        }
        const int32_t n = natives::loop_rounds(c);
        if (is_type(c, T_FLOAT)) *c = integer::make_cell(n);
        if (n <= 0) {
          pc = f->code.data() + ip->j;
          XEB_NEXT();
        }
        c[1] = integer::make_cell(n);
        *c = integer::with_value(*c, 0);
        XEB_NEXT();
      }
      case I::NEXT: L_NEXT: {
        Cell* c = R + ip->a;
        const int32_t k = get_int(c);
        if (k >= get_int(c + 1)) {
          pc = f->code.data() + ip->j;
          XEB_NEXT();
        }
        *c = integer::with_value(*c, k + 1);
        if (ip->d < 0) XEB_NEXT();  // loop's: no word
        if (ip->b >= 0) {
          R[ip->b] = *c;
          XEB_NEXT();
        }
        if (set_word_direct(R + ip->d, c)) XEB_NEXT();
        stack::set_top(R + f->top);
        XEB_ACT.rec.lazy = ip;
        interpreter::set_word(R + ip->d, c);
        goto after_set;
      }
      case I::ITER: L_ITER: {
        Cell* s = R + ip->a;
        if (!is_type(s, T_BLOCK) && !is_type(s, T_PAREN)) [[unlikely]] {
          if (ip->x < 0) return Run::not_taken;
          goto deopt;
        }
        R[ip->a + 2] = *s;
        XEB_NEXT();
      }
      case I::STEP: L_STEP: {
        Cell* s = R + ip->a;
        SeriesBuf* b = series::buf(s);
        const int32_t h = series::head(s);
        if (h >= static_cast<int32_t>(b->cell_count())) {
          pc = f->code.data() + ip->j;
          XEB_NEXT();
        }
        Cell v = b->cells()[h];
        series::set_head(s, h + 1);
        if (ip->b >= 0) {
          R[ip->b] = v;
          XEB_NEXT();
        }
        if (set_word_direct(R + ip->d, &v)) XEB_NEXT();
        // Through the context: the word and the value on the stack.
        Cell* w = R + ip->a + 1;
        *w = R[ip->d];
        w[1] = v;
        stack::set_top(w + 2);
        XEB_ACT.rec.lazy = ip;
        interpreter::set_word(w, w + 1);
        goto after_set;
      }
      case I::BREAKTO: L_BREAKTO:
        pop_frames(ip->b);
        R[ip->d] = ip->sub || ip->a < 0 ? fixed_unset : R[ip->a];
        stack::set_top(R + f->top);
        pc = f->code.data() + ip->j;
        XEB_NEXT();
      case I::PATH: L_PATH: {
        FieldSteps& fs = f->steps[static_cast<size_t>(ip->j)];
        const Cell* head = path_head(ip, R, K, ip->sub ? XEB_ACT.owner : 0);
        if (const Cell* at = head ? kept_steps(fs, head) : nullptr) [[likely]] {
          if (!is_type(at, T_UNSET) && !active(at) && !callable(type_of(at))) [[likely]] {
            R[ip->d] = *at;
            XEB_NEXT();
          }
        }
        Cell v;
        if (const int r = read_path(K + ip->k, &v, ip->sub ? XEB_ACT.owner : 0); r != 1) [[unlikely]] {
          // A call now: the form is decoded again at its next run, this
          // time with the call in it.
          if (r < 0) {
            const Deopt& d = f->deopts[static_cast<size_t>(ip->b)];
            const Cell* p = K + ip->k;
            const Cell* hw = series::buf(p)->cells() + series::head(p);
            const Cell* hv = head_value(hw, ip->sub ? XEB_ACT.owner : 0);
            if (hv && d.stmt >= 0 && d.walk >= 0)
              redecode(f, R, XEB_ACT.owner, f->k[static_cast<size_t>(f->stmts[static_cast<size_t>(d.stmt)].blk)],
                       d.walk, *hv);
            // A method of no arguments at its end is called here, as the
            // path's walk calls it: this run goes on without a hand-over
            // (which in a shared body would make the method real and leave
            // the rest of the run to the interpreter).
            if (r == -2 && no_arguments(&v) && !trace::tracing) {
              if (!call_path(XEB_ACT, ip)) goto pending;
              goto after_call;
            }
          }
          goto deopt_b;
        }
        R[ip->d] = v;
        keep_steps(fs, K + ip->k, path_head(ip, R, K, ip->sub ? XEB_ACT.owner : 0));
        XEB_NEXT();
      }
      case I::SETPATH: L_SETPATH: {
        // The set-path's frame is pushed; its path at d, its value above.
        {
          // An object's field no hook watches, reached by the steps kept:
          // stored as the path's step stores it.
          FieldSteps& fs = f->steps[static_cast<size_t>(ip->j)];
          const Cell* head = path_head(ip, R, K, ip->sub ? XEB_ACT.owner : 0);
          const Cell* obj = head;
          if (head && fs.n > 1) {
            FieldSteps to_last = fs;
            to_last.n--;
            obj = kept_steps(to_last, head);
          }
          if (obj && fs.epoch == collector::collections && is_type(obj, T_OBJECT) && !object::hooks_of(obj) &&
              !is_type(R + ip->d + 1, T_UNSET) && !trace::tracing) {
            const Node ctx = object::context_of(obj);
            if (context::table_of(ctx) == fs.table[fs.n - 1] && context::heap_values(ctx)) [[likely]] {
              const Cell r = R[ip->d + 1];
              context::store_direct(ctx, fs.index[fs.n - 1], &r);
              stack::unwind();
              R[ip->d] = r;
              goto after_call;
            }
          }
        }
        if (!ip->sub && poke_path(K + ip->k, R + ip->d + 1)) {
          const Cell r = R[ip->d + 1];
          stack::unwind();
          R[ip->d] = r;
          goto after_call;  // the block may be this form's code
        }
        R[ip->d] = K[ip->k];
        stack::set_top(R + ip->d + 2);
        XEB_ACT.rec.lazy = ip;
        if (!write_path(R + ip->d, ip->sub ? XEB_ACT.owner : 0)) {
          if (ip->sub) interpreter::eval_path_in(XEB_ACT.owner, R + ip->d, true, R + ip->d + 1);
          else interpreter::eval_path(R + ip->d, nullptr, 0, 0, true, false, true, false, R + ip->d + 1);
          if (!throwing()) keep_steps(f->steps[static_cast<size_t>(ip->j)], K + ip->k, path_head(ip, R, K, ip->sub ? XEB_ACT.owner : 0));
        }
        if (throwing()) goto pending;
        {
          Cell r = *(stack::top() - 1);
          stack::unwind();
          R[ip->d] = r;
        }
        goto after_call;
      }
      case I::NCALLV: L_NCALLV:
        goto deopt;
      case I::ARGCHK: L_ARGCHK: {
        const Cell* more = more_of(R + ip->d);
        if (!is_type(more + 1, T_BLOCK)) XEB_NEXT();  // made at the call: checked there
        SeriesBuf* cb = series::buf(more + 1);
        if (ip->k >= static_cast<int32_t>(cb->cell_count())) goto deopt;
        const Cell* ts = cb->cells() + ip->k;
        if (!is_type(ts, T_TYPESET) || !accepts(ts, type_of(R + ip->a))) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::LEFTCHK: L_LEFTCHK: {
        const Cell* l = R + ip->a;
        if (ip->sub) {
          if (!inline_left(ip->sub, l) && !char_pair_left(ip->sub, l)) [[unlikely]] goto deopt;
          XEB_NEXT();
        }
        const Cell* more = more_of(K + ip->k);
        if (!is_type(more + 1, T_BLOCK)) goto deopt;
        const Cell* ts = series::buf(more + 1)->cells();
        if (!is_type(ts, T_TYPESET) || !accepts(ts, type_of(l))) [[unlikely]] goto deopt;
        XEB_NEXT();
      }
      case I::SERIES: L_SERIES: {
        Cell* start = R + ip->d;
        if (trace::tracing || type_of(start) != ip->j || native::index(start) != static_cast<uint32_t>(ip->k))
            [[unlikely]]
          XEB_NEXT();
        const SeriesOp op = static_cast<SeriesOp>(ip->sub);
        if (op == SeriesOp::arith) {
          // As the operator of this action or native computes it in place.
          if (!arith(ip->a, start, start + 1, start + 2)) XEB_NEXT();
        } else if (op == SeriesOp::append) {
          // May collect: the registers are the roots, as for the call.
          XEB_ACT.rec.lazy = ip + 1;
          if (!is_type(start + 1, T_BLOCK) || !block::append_plain(start + 1, start + 2, 0)) XEB_NEXT();
          *start = start[1];
        } else if (!series_in_place(op, start)) {
          XEB_NEXT();
        }
        if (ip->b) stack::unwind();  // the call's frame, made while its arguments ran
        pc++;
        if (op == SeriesOp::poke || op == SeriesOp::append) goto after_call;  // the block may be this form's code
        XEB_NEXT();
      }
      case I::FITER: L_FITER: {
        // The series the word holds as the native takes it: any other
        // value (an image, whose end the native finds apart) is the
        // native's to take or refuse.
        const Cell* v = ip->b >= 0 ? R + ip->b : bound_value(R + ip->a);
        if (!v) [[unlikely]] goto deopt;
        const TypeId t = type_of(v);
        if (!series::block_like(t) && !series::string_like(t) && t != T_BINARY && t != T_VECTOR) [[unlikely]]
          goto deopt;
        Cell* start = R + ip->a + 2;
        start[0] = start[1] = *v;
        series::get_length(start + 1, false);  // repairs a head past the tail
        if (series::xs_tail_q(start + 1)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::FSTEP: L_FSTEP: {
        Cell* v = ip->b >= 0 ? R + ip->b : bound_value(R + ip->a);
        const Cell* start = R + ip->a + 2;
        if (!v || type_of(v) != type_of(start) || series::node_of(v) != series::node_of(start)) [[unlikely]] {
          // The body made the word another series, or no series: the
          // native's error, in its frames.
          materialize(f, R, f->deopts[static_cast<size_t>(ip->x)]);
          place_at(XEB_ACT, ip->x);
          if (!v) {
            Cell w = R[ip->a];
            v = interpreter::word_value(&w);
          }
          Cell bad = *v;
          fire(Err::bad_loop_series, &bad);
        }
        series::set_head(v, series::head(v) + 1);
        if (series::head(v) >= series::buffer_length(v)) pc = f->code.data() + ip->j;
        XEB_NEXT();
      }
      case I::FRESET: L_FRESET: {
        const Cell* start = R + ip->a + 2;
        if (ip->b >= 0) {
          R[ip->b] = *start;
          XEB_NEXT();
        }
        if (set_word_direct(R + ip->a, start)) {
          if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] f->stale = true;
          XEB_NEXT();
        }
        // Through the context: the word and the value on the stack.
        Cell* w = R + ip->d + 1;
        w[0] = R[ip->a];
        w[1] = *start;
        stack::set_top(w + 2);
        XEB_ACT.rec.lazy = ip;
        interpreter::set_word(w, w + 1);
        goto after_set;
      }
      case I::SWITCH: L_SWITCH: {
        // unset!: the native's argument check, in the interpreter.
        if (is_type(R + ip->a, T_UNSET)) [[unlikely]] goto deopt;
        pc += pick_arm(K + ip->k, R + ip->a, ip->b);
        XEB_NEXT();
      }
      case I::RETEV: L_RETEV:
        if (trace::tracing) [[unlikely]] {
          place_at(XEB_ACT, ip->x);
          Cell name = K[ip->j];
          if (CallFrame* fr = stack::top_frame()) set_word_context(&name, fr->ctx);
          const Stmt& st = f->stmts[static_cast<size_t>(f->deopts[static_cast<size_t>(ip->x)].stmt)];
          trace::event(trace::return_, R + st.code, ip->k, &name, R + ip->a);
          XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
        }
        XEB_NEXT();
    }

  after_set:
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    if (throwing()) goto pending;
    stack::set_top(R + f->top);
    if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
      // A hook changed what the form leans on: the round goes on in the
      // interpreter from its next block.
      f->stale = true;
    }
    XEB_NEXT();

  after_call:
    // The call returned: the stacks are the form's again; what the call
    // may have changed is checked.
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    stack::set_top(R + f->top);
    if (f->epoch != stamp::bindings() && !recheck(f)) [[unlikely]] {
      const Ins& c = *(pc - 1);
      if (c.x < 0) XEB_NEXT();
      goto deopt_after;
    }
    XEB_NEXT();

  ret: {
    // The activation ends with its value at R[0].
    const Act& a = XEB_ACT;
    if (!a.ret) return Run::done;
    interpreter::code_chain() = a.rec.prev;
    const Ins* back = a.ret;
    const Reg dst = a.dst;
    Cell v = R[0];
    acts.pop_back();
    XEB_RELOAD();
    if (trace::tracing) [[unlikely]] {
      // A trace started during the call: its return event.
      const Ins& c = *(back - 1);
      traced_return(XEB_ACT, c, f->sites[static_cast<size_t>(c.j)]);
    }
    stack::unwind_func();
    R[dst] = v;
    pc = back;
    goto after_call;
  }

  pending: {
    // A pending exit: the activation it lands in goes on there.
    switch (run.land(pc)) {
      case Step::go_on:
        XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
        XEB_RELOAD();
        XEB_NEXT();
      case Step::returned:
        XEB_RELOAD();
        goto ret;
      case Step::exit_exec:
        return Run::done;
    }
  }

  deopt_after: {
    const Ins& c = *(pc - 1);
    if (!resume(XEB_ACT, c.x, pc, false)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }
  deopt_b: {
    const Ins& c = *(pc - 1);
    if (!resume(XEB_ACT, c.b, pc, false)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }
  deopt: {
    const Ins& c = *(pc - 1);
    if (!resume(XEB_ACT, c.x, pc, false)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }
  walk: {
    const Ins& c = *(pc - 1);
    if (!resume(XEB_ACT, c.b, pc, true)) goto pending;
    XEB_ACT.rec.code = nullptr, XEB_ACT.rec.lazy = nullptr;
    XEB_RELOAD();
    XEB_NEXT();
  }
  }
#undef XEB_ACT
#undef XEB_RELOAD
#undef XEB_NEXT
#undef XEB_STR
#undef XEB_STR2
}

}  // namespace xeb::interpreter::compiled
