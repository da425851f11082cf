// The operations a compiled form's instructions try in place before a call
// (arithmetic beyond two integers, paths read, kept and called) and the
// call sites' helpers, those too large to inline into the loop.
#include <cmath>
#include <cstdint>

#include "datatypes/actions.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "evaluator/compare.h"
#include "evaluator/compiled.h"
#include "evaluator/compiled_run.h"
#include "evaluator/internal.h"
#include "evaluator/native_rules.h"
#include "evaluator/routines.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::interpreter::compiled::running {

namespace {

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

}  // namespace

// arith_pure's cases, inline in arith_other too (integers' bit operations
// come this way on every step).
[[gnu::always_inline]] static inline bool pure_cases(int iop, Cell* out, const Cell* l, const Cell* r) {
  const TypeId lt = type_of(l), rt = type_of(r);
  if (lt == T_INTEGER && rt == T_INTEGER) {
    const int32_t b = get_int(r);
    if (iop == INT_DIV || iop == INT_REM) {
      // The action's errors (zero-divide, overflow) are its own; a quotient
      // with a remainder is a float.
      const int32_t a = get_int(l);
      if (b == 0 || (b == -1 && a == INT32_MIN)) return false;
      if (iop == INT_DIV && a % b != 0) {
        *out = Cell{T_FLOAT, 0, 0, 0};
        put_double(out, double(a) / double(b));
        return true;
      }
      if (iop == INT_DIV) {
        if (out != l) *out = *l;
        integer::set_whole(out, a / b);
        return true;
      }
    }
    // Computed into out, the left operand's copy there first: a cell built
    // aside and copied whole would wait on its own partial stores.
    if (out != l) *out = *l;
    integer_infix(iop, out, b);
    return true;
  }
  if ((lt == T_FLOAT || rt == T_FLOAT) && (lt == T_FLOAT || lt == T_INTEGER) && (rt == T_FLOAT || rt == T_INTEGER)) {
    // A float and a number, as the operators compute them: the integer
    // taken as a float, a float the result; an ordering with a NaN holds
    // neither way, equality allows a tolerance, strict equality none and
    // tells the types apart.
    const double x = lt == T_INTEGER ? double(get_int(l)) : get_double(l);
    const double y = rt == T_INTEGER ? double(get_int(r)) : get_double(r);
    if (iop >= INT_ADD && iop <= INT_DIV) {
      put_double_from(out, l, iop == INT_ADD ? x + y : iop == INT_SUB ? x - y : iop == INT_MUL ? x * y : x / y, T_FLOAT);
      return true;
    }
    if ((iop & ~(7 | INT_STRICT)) == INT_COMPARE) {
      int outcome;  // 0 lesser, 1 equal, 2 greater; -1 for no relation
      if (iop & INT_STRICT) outcome = lt == rt && x == y ? 1 : 0;
      else if ((iop & 7) == (INT_EQ & 7) || (iop & 7) == (INT_NE & 7)) outcome = float_::almost_equal_q(x, y) ? 1 : 0;
      else outcome = std::isnan(x) || std::isnan(y) ? -1 : (x > y) - (x < y) + 1;
      *out = outcome >= 0 && (iop >> outcome) & 1 ? fixed_true : fixed_false;
      return true;
    }
  }
  return false;
}

[[gnu::noinline]] bool arith_pure(int iop, Cell* out, const Cell* l, const Cell* r) {
  if (pure_cases(iop, out, l, r)) return true;
  // (A number or a char with anything is arith_other's to look at first.)
  const auto scalar = [](TypeId t) { return t == T_INTEGER || t == T_FLOAT || t == T_CHAR; };
  return !scalar(type_of(l)) && !scalar(type_of(r)) && plain_equality(iop, out, l, r);
}

// Integer arithmetic and comparison of two integers as the interpreter
// computes them in place, a float with a number, plus division (which the
// interpreter leaves to the action) and the plain equalities: false where
// the action would raise or the types are others.
[[gnu::noinline]] bool arith_other(int iop, Cell* out, const Cell* l, const Cell* r) {
  if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) [[likely]] {
    // The integer operations the loop's quick_arith leaves out, first and
    // without pure_cases' tests: a product, and, or, xor, a remainder (a
    // zero divisor and the one remainder out of range are the action's
    // errors). Inlined into the loop, they slowed its other operations
    // (its registers allocated anew): a recursion with a local 8%.
    const int32_t a = get_int(l), b = get_int(r);
    int32_t v;
    bool done = true;
    if (iop == INT_MUL) done = !__builtin_mul_overflow(a, b, &v);
    else if (iop & INT_BITWISE) v = iop == INT_AND ? a & b : iop == INT_OR ? a | b : a ^ b;
    else if (iop == INT_REM && b != 0 && (b != -1 || a != INT32_MIN)) v = a % b;
    else done = false;
    if (done) {
      integer::put_whole(out, l, v);
      return true;
    }
  }
  if (pure_cases(iop, out, l, r)) return true;
  // Two integers are pure_cases' (a zero divisor, the action's error).
  if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) return false;
  if (iop == INT_DIV && !(is_type(l, T_FLOAT) && is_type(r, T_FLOAT))) return false;
  if (!inline_left(iop, l) || !inline_scalar(r) || !takes_inline(iop, l, r))
    return plain_equality(iop, out, l, r) || char_pair_arith(iop, out, l, r);
  if (out != l) *out = *l;
  scalar_infix(iop, out, r);
  return true;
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

// After a path's call, its frame gone, a trace on: the path's walk ends and
// its value is produced at the path's place, as the interpreter sends them.
[[gnu::noinline, gnu::cold]] void traced_path_end(Act& a, const Ins& i, const Site& s, const Cell* value) {
  const Stmt& st = a.f->stmts[static_cast<size_t>(a.f->deopts[static_cast<size_t>(i.b)].stmt)];
  place(a, st, st.at);
  Cell* saved = stack::top();
  // Both held where the collector sees them: the callback may collect.
  Cell* p = stack::push(&fixed_none);
  *p = seen(a, a.f->k[static_cast<size_t>(s.path)]);
  Cell* v = stack::push(value);
  trace::event(trace::exit, p, static_cast<int32_t>(series::buf(p)->cell_count()), nullptr, v);
  if (!throwing()) trace::event(trace::push, a.R + st.code, s.at, nullptr, v);
  stack::set_top(saved);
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

// Keeps at c the steps of path (its head's value v) when each is a field
// word of an object; a site that keeps finding other tables stops keeping them.
// Steps a collection ended are kept again without counting a miss: else
// every site of a long run stopped keeping after its seventeenth collection.
[[gnu::noinline]] void keep_steps(FieldSteps& c, const Cell* path, const Cell* v) {
  if (switches::reference) return;
  if (c.epoch == ~0u || c.epoch == collector::collections) {
    if (c.misses > 16) return;
    c.misses++;
  }
  c.epoch = ~0u;
  SeriesBuf* pb = series::buf(path);
  const int32_t head = series::head(path), len = static_cast<int32_t>(pb->cell_count());
  if (len - head - 1 > FieldSteps::MAX || len - head < 2) return;
  if (v && is_type(v, T_PAIR) && len - head == 2) {
    const Cell* el = pb->cells() + head + 1;
    c.axis = is_type(el, T_INTEGER) ? get_int(el)
             : !is_type(el, T_WORD)  ? 0
             : words::is(word_symbol(el), words::W::x) ? 1
             : words::is(word_symbol(el), words::W::y) ? 2
                                                        : 0;
    if (c.axis != 1 && c.axis != 2) c.axis = 0;
    return;
  }
  if (v && is_type(v, T_BLOCK) && len - head == 2) {
    const Cell* el = pb->cells() + head + 1;
    c.picks = is_type(el, T_INTEGER) ? 1 : is_type(el, T_GET_WORD) ? 2 : 0;
    c.pick = c.picks == 1 ? get_int(el) : 0;
    return;
  }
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

namespace {

// The callee a method's path reaches by the steps kept for its site from
// its head's value v, the call named as path_callee names it (the field's
// word bound to the last object); null when the steps do not hold for the
// objects met now.
const Cell* kept_callee(const FieldSteps& c, const Cell* path, int32_t path_at, Cell* name, const Cell* v) {
  if (c.epoch != collector::collections || c.n == 0) return nullptr;
  SeriesBuf* pb = series::buf(path);
  const int32_t head = series::head(path);
  if (path_at - head != c.n || path_at >= static_cast<int32_t>(pb->cell_count())) return nullptr;
  const Cell* last = v;  // the object whose field the callee is
  for (int32_t s = 0; s < c.n; s++) {
    last = v;
    if (!v || !(v = kept_step(c, s, v))) return nullptr;
  }
  *name = pb->cells()[path_at];
  set_word_context(name, object::context_of(last));
  set_word_index(name, c.index[c.n - 1]);
  return v;
}

}  // namespace

const Cell* kept_path_callee(Form* f, const Site& s, const Cell* K, Cell* name, const Cell* head) {
  if (s.steps < 0) return nullptr;
  return kept_callee(f->steps[static_cast<size_t>(s.steps)], K + s.path, s.path_at, name, head);
}

const Cell* site_path_callee(Form* f, const Site& s, const Cell* K, Cell* name, Node owner) {
  const Cell* path = K + s.path;
  if (s.steps < 0) return path_callee(path, s.path_at, name, owner);
  FieldSteps& c = f->steps[static_cast<size_t>(s.steps)];
  const Cell* hw = series::buf(path)->cells() + series::head(path);
  if (const Cell* fn = kept_callee(c, path, s.path_at, name, head_value(hw, owner))) [[likely]] return fn;
  const Cell* fn = path_callee(path, s.path_at, name, owner);
  if (fn) {
    if (const Cell* v = head_value(hw, owner)) keep_steps(c, path, v);
  }
  return fn;
}

// The path of a PATH instruction, reaching a function of no arguments,
// walked as the interpreter walks it (the call made there), its value into
// the instruction's register; the frames the code left out pushed around
// it. False when an exit is pending.
namespace {
bool call_path_here(Act& a, const Ins* ip) {
  Cell* R = a.R;
  const int32_t m = materialize(a.f, R, a.f->deopts[static_cast<size_t>(ip->b)]);
  stack::set_top(R + a.f->top);
  a.rec.lazy = ip;
  Cell* path = stack::push(&a.f->k[static_cast<size_t>(ip->k)]);
  if (ip->sub & 1) interpreter::eval_path_in(a.owner, path, false, nullptr);
  else interpreter::eval_path(path, nullptr, 0, 0, false, false, true, false, nullptr);
  if (throwing()) return false;
  const Cell v = *(stack::top() - 1);
  pop_frames(m);
  stack::set_top(R + a.f->top);
  R[ip->d] = v;
  return true;
}
}  // namespace

// (The method may read or set the global words a loop form keeps in
// registers: they are written back first and read in again.)
[[gnu::noinline]] bool call_path(Act& a, const Ins* ip) {
  return globals_around(a.f, a.R, [&] { return call_path_here(a, ip); });
}

namespace {

// The operands of an operation instruction as the eager loop reads them
// (a comparison branching on its value too); false for one the operator
// cannot take as it stands (an unset word, a word holding a function,
// which the interpreter would call).
bool operands_of(const Ins& c, const Cell* R, const Cell* K, const Cell** l, const Cell** r) {
  switch (c.op) {
    case I::ARITH: case I::ARITHS: case I::ARITHJ: *l = R + c.a, *r = R + c.b; break;
    case I::ARITHK: case I::ARITHKI: case I::ARITHKS: case I::ARITHKIS: case I::ARITHKJ: case I::ARITHKJI:
      *l = R + c.a, *r = K + c.k;
      break;
    case I::ARITHW: case I::ARITHWJ: *l = R + c.a, *r = bound_value(K + c.k); break;
    case I::WARITH: case I::WARITHJ: *l = bound_value(K + c.a), *r = R + c.b; break;
    case I::WARITHK: case I::WARITHKI: case I::WARITHKIW: case I::WARITHKJ: case I::WARITHKJI:
      *l = bound_value(K + c.a), *r = K + c.k;
      break;
    case I::WARITHW: case I::WARITHWJ: *l = bound_value(K + c.a), *r = bound_value(K + c.k); break;
    default: return false;
  }
  const auto plain = [](const Cell* v) { return v && !is_type(v, T_UNSET) && !stamp::callable(type_of(v)); };
  return plain(*l) && plain(*r);
}

// The operator of point x called on l and r as the interpreter's infix
// finishes it: the frames the code left out pushed, the operator's own
// given back where it is open (the point's last frame), the operator's
// function called on the two values where the interpreter holds them (the
// arguments its call has made that the code did not check checked first,
// as the interpreter's fetch checked them), its value into *v. False,
// having done nothing, where the point is not an operator's, its left
// operand made (or its word to read) and its right one made or to read.
bool operate_here(Act& a, const Ins& c, const Cell* l, const Cell* r, Cell* v) {
  Form* f = a.f;
  Cell* R = a.R;
  const Deopt& d = f->deopts[static_cast<size_t>(c.x)];
  if (d.anc_count == 0) return false;
  const Anc& an = f->ancs[static_cast<size_t>(d.anc_from + d.anc_count - 1)];
  if (an.fn < 0 || an.k < 0) return false;
  const bool open = an.kind == AK::infix_done;
  if (open) {
    if (d.count == 0) return false;
    const Frame& op = f->frames[static_cast<size_t>(d.frames_from + d.count - 1)];
    if (op.name != an.k || op.type != static_cast<uint8_t>(FrameType::native)) return false;
  } else if (an.kind != AK::infix_left) {
    return false;
  }
  const Cell lv = *l, rv = *r, fn = f->k[static_cast<size_t>(an.fn)];
  const int32_t m = materialize(f, R, d);
  place_at(a, c.x);
  if (d.checks) {
    check_made_args(a, d);
    if (throwing()) return true;
  }
  // An open operator's frame goes, and the call's own takes its place.
  Cell name = f->k[static_cast<size_t>(an.k)];
  if (open) {
    CallFrame* top = stack::top_frame();
    name = Cell{T_WORD, top->ctx, top->sym, static_cast<uint32_t>(-1)};
    stack::unwind();
  }
  Cell* start = R + an.h;
  start[0] = lv;
  start[1] = rv;
  stack::set_top(start + 2);
  interpreter::call_evaluated(&fn, &name, start, 2, true);
  if (throwing()) return true;
  *v = *start;
  if (!open) pop_frames(m);
  else if (m > 0) pop_frames(m - 1);
  else push_frame_of(f, R, f->frames[static_cast<size_t>(d.frames_from + d.count - 1)]);  // the code pops it itself
  stack::set_top(R + f->top);
  return true;
}

}  // namespace

// (The operator may run code that reads or sets the global words a loop
// form keeps in registers: they are written back first and read in again.)
bool resume_or_operate(Act& a, const Ins& c, const Ins*& pc) {
  const Cell *l, *r;
  if (operands_of(c, a.R, a.f->k.data(), &l, &r)) {
    Cell v;
    bool done = false;
    globals_around(a.f, a.R, [&] { return done = operate_here(a, c, l, r, &v); });
    if (done) {
      if (throwing()) return false;
      // (After the kept words are read in again: a set-word fused into c
      // sets one of them.)
      Cell* R = a.R;
      R[c.d] = v;
      if (c.op == I::ARITHS || c.op == I::ARITHKS || c.op == I::ARITHKIS) R[c.j] = R[c.d - 1] = v;
      // A comparison's branch, as its own handler takes it (a round's POLL
      // after it then runs itself).
      switch (c.op) {
        case I::ARITHJ: case I::ARITHKJ: case I::ARITHKJI: case I::ARITHWJ:
        case I::WARITHJ: case I::WARITHKJ: case I::WARITHKJI: case I::WARITHWJ:
          pc = is_false(&v) ? a.f->code.data() + c.j : pc + (c.sub >> 7);
          break;
        default: break;
      }
      return true;
    }
  }
  return resume_at(a, c.x, pc, false);
}

const Ins* switch_form(Act& a, const Ins* ip) {
  int32_t to;
  Form* g = successor_at(a.f, static_cast<int32_t>(ip - a.f->code.data()), a.R, &to);
  if (!g) return nullptr;
  const Deopt& d = a.f->deopts[static_cast<size_t>(ip->x)];
  const Deopt& e = g->deopts[static_cast<size_t>(g->code[static_cast<size_t>(to)].x)];
  for (int32_t i = d.real; i < e.real; i++) push_frame_of(g, a.R, g->frames[static_cast<size_t>(e.frames_from + i)]);
  if (d.real > e.real) pop_frames(d.real - e.real);
  a.f = g;
  g->entered_mid = true;
  a.rec.code = nullptr, a.rec.lazy = nullptr;
  stack::set_top(a.R + g->top);
  return g->code.data() + to;
}

// A path of a word holding a block and an index (an integer, or a get-word
// holding one): the block and the index's cell, into v and el; false for
// any other path.
bool block_at_index(const Cell* path, Node owner, const Cell*& v, const Cell*& el) {
  el = index_of_path(path);
  if (!el) return false;
  v = head_value(series::buf(path)->cells() + series::head(path), owner);
  return v && is_type(v, T_BLOCK);
}

// The form a call of the function at start runs from, through the site's
// cache; null when the body runs in the interpreter this time (traced,
// library code, no form yet, or too little room left on the stacks).
Form* callee_form(Site& s, const Cell* start, Cell* args) {
  // A library function runs here as any other (untraced: leave_template
  // ends its run as the interpreter's call would); made real first when it
  // is a method, which the interpreter's call does.
  if (trace::tracing || (start->header & (HDR_TRACE | HDR_NO_TRACE)) || !library_ok(start)) return nullptr;
  const Node more = form_node(start);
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

}  // namespace xeb::interpreter::compiled::running
