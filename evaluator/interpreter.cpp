// The interpreter loop: blocks, single values and the infix chain.
#include "evaluator/interpreter.h"

#include <cmath>

#include "datatypes/actions.h"
#include "datatypes/context.h"
#include "datatypes/logic.h"
#include "datatypes/error.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/internal.h"
#include "evaluator/compiled.h"
#include "evaluator/compiled_form.h"
#include "evaluator/trace.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/switches.h"
#include "runtime/throw.h"

namespace xeb::interpreter {

// The chain of block evaluations (internal.h): the interpreter's records
// live on the C++ stack; the current-code cell is made from its head only
// when an error asks for it, so an expression costs one store.
CodeRec* code_top = nullptr;

namespace {

Cell code_cell{T_UNSET, 0, 0, 0};  // the current-code cell, filled when asked for

// Pops the record on every way out of a block, exceptions included, so that
// the outer expression shows again after a nested error.
struct CodeScope {
  CodeRec rec;
  CodeScope(const Cell* code, int32_t pos) : rec{code, pos, code_top, nullptr} { code_top = &rec; }
  ~CodeScope() { code_top = rec.prev; }
};

void mark_interp_roots() {
  collector::mark_cell(&code_cell);
}

// Writes the value of one step by its mode: pushed at start (the top when the
// step began), or as the only value of the current frame.
inline void put(const Cell* v, bool push, Cell* start) {
  if (push) {
    Cell x = *v;
    stack::set_top(start);
    *stack::push_new() = x;
  } else {
    stack::set_result_trim(v);
  }
}

// A set-word at pos and the expression after it; the value is put by the
// mode at start. Answers the position after the expression. Out of line:
// its cells would widen eval_value's C++ frame, which every nested call
// repeats.
[[gnu::noinline]] int32_t eval_set_word(Cell* code, int32_t pos, int32_t end, bool push, Cell* start) {
  const Cell* v = cell_at(code, pos);
  Cell* base = stack::push_frame(v, frame_flags(FrameType::native) | FRAME_INTERP);
  stack::push(v);
  trace::event(trace::push, code, pos, nullptr, base);
  if (++pos >= end) fire(Err::need_value, base);
  pos = eval_value(code, pos, end, false, true, false);
  if (throwing()) return pos;
  trace::event(trace::set, code, pos, base, base + 1);
  if (is_type(base + 1, T_UNSET)) fire(Err::need_value, base);
  set_word(base, base + 1);
  if (throwing()) return pos;  // out of a change hook
  Cell r = base[1];
  stack::unwind();
  put(&r, push, start);
  return pos;
}

}  // namespace


Cell* bound_value_slow(Node ctx, int32_t index) {
  Cell* values = context::store_values(ctx);
  // Nothing kept under XEB_REFERENCE: every word is read through its
  // context.
  if (switches::reference) return values + index;
  // The caller met a key other than ctx: when it is set (to the global
  // context), ctx is another one.
  if (keep_global(ctx, values)) return values + index;
  // An object's store, kept for the method reading its fields (not with
  // XEB_NO_COMPILED set). A function's context points its values at each
  // call's arguments: never kept by its node.
  if (!compiled::switched_off && context::kind_of(ctx) != context::Kind::function)
    memory::kept_heap = memory::KeptCells{ctx, values};
  return values + index;
}


const bool no_inline_infix = switches::get().no_inline_infix;

void string_infix(int code, Cell* left, const Cell* right) {
  // The comparison action's own rules: = and < ignore case, == does not.
  bool strict = code & INT_STRICT;
  bool equality = strict || (code & 7) == (INT_EQ & 7) || (code & 7) == (INT_NE & 7);
  SeriesBuf* b1 = series::buf(left);
  SeriesBuf* b2 = series::buf(right);
  int outcome;
  if (b1->unit() == 1 && b2->unit() == 1 && string::fast_compare) [[likely]] {
    // Two one-byte strings (a sort by name), as compare_strings orders
    // them: an equality of different lengths fails at once; else the
    // shorter text decides, then the lengths.
    int32_t l1 = std::max(static_cast<int32_t>(b1->used()) - series::head(left), 0);
    int32_t l2 = std::max(static_cast<int32_t>(b2->used()) - series::head(right), 0);
    if (equality && l1 != l2) {
      outcome = 2;
    } else {
      const auto* p = reinterpret_cast<const uint8_t*>(b1->head_ptr() + series::head(left));
      const auto* q = reinterpret_cast<const uint8_t*>(b2->head_ptr() + series::head(right));
      int r = string::compare_bytes(p, q, std::min(l1, l2), strict);
      outcome = (r ? r : (l1 > l2) - (l1 < l2)) + 1;
    }
  } else {
    int op = strict ? COMP_STRICT_EQUAL : equality ? COMP_EQUAL : COMP_LESSER;
    outcome = string::compare_strings(left, right, op, false) + 1;
  }
  *left = (code >> outcome) & 1 ? fixed_true : fixed_false;
}

void number_infix(int code, Cell* left, const Cell* right) {
  TypeId lt = type_of(left), rt = type_of(right);
  if (lt == T_FLOAT && rt == T_FLOAT && code < INT_COMPARE) [[likely]] {
    // Float arithmetic, the commonest case here: the type stays.
    double x = get_double(left), y = get_double(right);
    put_double_whole(left, code == INT_ADD ? x + y : code == INT_SUB ? x - y : code == INT_MUL ? x * y : x / y);
    return;
  }
  if (lt == T_STRING) {
    string_infix(code, left, right);
    return;
  }
  double x = lt == T_INTEGER ? double(get_int(left)) : get_double(left);
  double y = rt == T_INTEGER ? double(get_int(right)) : get_double(right);
  if (code & INT_COMPARE) {
    int outcome;  // 0 lesser, 1 equal, 2 greater; -1 for no relation
    if (code & INT_STRICT) {
      outcome = lt == rt && x == y ? 1 : 0;
    } else if ((code & 7) == (INT_EQ & 7) || (code & 7) == (INT_NE & 7)) {
      outcome = float_::almost_equal_q(x, y) ? 1 : 0;
    } else {
      // An ordering with a NaN holds neither way.
      outcome = std::isnan(x) || std::isnan(y) ? -1 : (x > y) - (x < y) + 1;
    }
    *left = outcome >= 0 && (code >> outcome) & 1 ? fixed_true : fixed_false;
    return;
  }
  put_double_whole(left, code == INT_ADD ? x + y : code == INT_SUB ? x - y : code == INT_MUL ? x * y : x / y,
                   lt == T_PERCENT ? T_PERCENT : T_FLOAT);
}

void abandon_evaluations() {
  code_top = nullptr;
  compiled::abandon();
}

void init() {
  static bool done = false;
  if (done) return;
  done = true;
  set_unset(&code_cell);
  collector::add_root_marker(mark_interp_roots);
  compiled::init();
  trace::setup();
}

Cell* current_code() {
  // Library code runs as compiled code, which has no place of its own: the
  // interpreted code that called into it is shown (its own when none did).
  // A compiled form's record with no place now (its code between
  // statements) is passed over.
  for (CodeRec* q = code_top; q; q = q->prev)
    if (!q->code && q->lazy) resolve_place(q);
  CodeRec* r = code_top;
  while (r && (!r->code || (series::buf(r->code)->flags & function::SER_LIBRARY))) r = r->prev;
  if (!r) {
    r = code_top;
    while (r && !r->code) r = r->prev;
  }
  if (r) {
    code_cell = *r->code;
    series::set_head(&code_cell, r->pos);
  } else {
    set_unset(&code_cell);
  }
  return &code_cell;
}

const Cell* code_out(int out) {
  for (CodeRec* q = code_top; q; q = q->prev)
    if (!q->code && q->lazy) resolve_place(q);
  CodeRec* r = code_top;
  while (r && !r->code) r = r->prev;
  for (; r && out > 0; out--) {
    r = r->prev;
    while (r && !r->code) r = r->prev;
  }
  return r ? r->code : nullptr;
}

void finish_set_word(Cell* base, Cell* code, int32_t pos) {
  trace::event(trace::set, code, pos, base, base + 1);
  if (is_type(base + 1, T_UNSET)) fire(Err::need_value, base);
  set_word(base, base + 1);
  if (throwing()) return;
  Cell r = base[1];
  stack::unwind();
  put(&r, true, base);
}

// A block runs on its caller's frame: each expression pushes its value above
// the code's cell and the next one drops it, so the last value is the one
// left. No frame is needed: nothing unwinds to a block, and the collector
// sees every cell below the top.
namespace {

// The steps of a block from pos, the first one's start recorded already,
// each step's value pushed at mark: the loop of run_block. Each step's
// expression event is sent while tracing is on (it may go off and on again
// at any step), and traced set then: the block's exit event is due. Answers
// false when an exit is pending.
[[gnu::always_inline]] inline bool run_steps(Cell* code, Cell* mark, int32_t pos, int32_t end, CodeRec& rec,
                                             bool& traced) {
  // The end is the tail when the block began; values added later are not
  // run, and one that cut the block short ends it at its new tail.
  for (;;) {
    rec.pos = pos;
    pos = eval_value(code, pos, end, false, true, false);
    if (throwing()) return false;
    if (trace::tracing) [[unlikely]] {
      traced = true;
      trace::fire(trace::expr, code, pos, nullptr, stack::top() - 1);
    }
    if (pos >= end || pos >= static_cast<int32_t>(series::buf(code)->cell_count())) return true;
    stack::set_top(mark);
  }
}

// The block in code run with its steps' cells kept above mark, its value
// left on top. False when it throws.
[[gnu::always_inline]] inline bool run_code(Cell* code, Cell* mark) {
  SeriesBuf* b = series::buf(code);
  int32_t pos = series::head(code);
  int32_t end = static_cast<int32_t>(b->cell_count());
  bool traced = true;  // the exit event is due (when tracing is on then)
  if (pos >= end) {
    trace::event(trace::enter, code, pos, nullptr, nullptr);
    set_unset(stack::push_new());
  } else {
    if (trace::tracing) [[unlikely]]
      trace::fire(trace::enter, code, pos, nullptr, nullptr);
    else
      traced = false;
    CodeScope scope(code, pos);
    if (!run_steps(code, mark, pos, end, scope.rec, traced)) return false;
  }
  if (traced)
    trace::event(trace::exit, code, static_cast<int32_t>(series::buf(code)->cell_count()), nullptr,
                 stack::top() - 1);
  return true;
}

template <bool keep>
[[gnu::always_inline]] inline void run_block(const Cell* block) {
  Cell* code = stack::push(block);  // keeps the code rooted while it runs
  if (!run_code(code, code + 1)) return;
  Cell r = *(stack::top() - 1);
  if constexpr (keep) {
    Cell* base = stack::base();
    *base = r;
    stack::set_top(code > base ? code : base + 1);
  } else {
    stack::set_top(code);
    *stack::push_new() = r;
  }
}

}  // namespace

void walk_rest(Cell* code, int32_t pos, int32_t end, Cell* mark) {
  // Nothing left when the block was cut short before pos: the value at
  // mark stays the last one's.
  if (pos >= end || pos >= static_cast<int32_t>(series::buf(code)->cell_count())) return;
  CodeScope scope(code, pos);
  bool traced = false;
  stack::set_top(mark);
  run_steps(code, mark, pos, end, scope.rec, traced);
}

[[gnu::noinline]] void eval_paren(const Cell* paren) { eval_block_push(paren); }

void eval_block_keep(const Cell* block) { run_block<true>(block); }

void eval_block_at(Cell* code) {
  // The code already in place below the cells it keeps.
  if (run_code(code, stack::top())) *code = *(stack::top() - 1);
}
void eval_block_push(const Cell* block) { run_block<false>(block); }

int32_t eval_expression(Cell* code, int32_t pos, int32_t end, bool push) {
  Cell* entry = stack::top();
  stack::push_frame(stack::names.body, 0, frame_flags(FrameType::native) | FRAME_INTERP);
  pos = eval_value(code, pos, end, false, false, false);
  if (throwing()) return pos;
  trace::event(trace::expr, code, pos, nullptr, stack::base());
  Cell r = *stack::base();
  stack::unwind();
  if (push) {
    stack::set_top(entry);
    *stack::push_new() = r;
  } else {
    stack::set_result_trim(&r);
  }
  return pos;
}

int32_t eval_next(Cell* block) {
  int32_t head = series::head(block);
  int32_t tail = static_cast<int32_t>(series::buf(block)->cell_count());
  if (head >= tail) {
    set_unset(stack::push_new());
    return head;
  }
  return eval_expression(block, head, tail, true);
}

int32_t eval_value(Cell* code, int32_t pos, int32_t end, bool no_infix, bool push, bool quote) {
  if (trace::tracing) [[unlikely]] {
    if (pos < end && pos < static_cast<int32_t>(series::buf(code)->cell_count()))
      trace::fire(trace::fetch, code, pos, nullptr, cell_at(code, pos));
  }
  int32_t tail = static_cast<int32_t>(series::buf(code)->cell_count());
  if (end > tail) end = tail;  // the code may have shrunk under us
  Cell* start = push ? stack::top() : stack::reset();
  if (pos >= end) {
    // The code was cut short under a caller that had checked its end.
    set_unset(push ? stack::push_new() : stack::base());
    if (!push) stack::set_top(stack::base() + 1);
    return pos;
  }
  Cell* v = cell_at(code, pos);
  int32_t at = pos;  // where the value was read, for the push event
  // The value produced in place (not by a call): the push event.
  auto produced = [&] { trace::event(trace::push, code, at, nullptr, start); };
  switch (type_of(v)) {
    case T_PAREN:
      eval_paren(v);  // pushed at start
      if (throwing()) return pos;
      if (!push) stack::set_result_trim(start);
      pos++;
      break;

    case T_SET_WORD:
      pos = eval_set_word(code, pos, end, push, start);
      if (throwing()) return pos;
      break;

    case T_SET_PATH:
      pos = eval_set_path(code, pos, end, push, start);
      if (throwing()) return pos;
      break;

    case T_GET_WORD: {
      Cell x = *word_value(v);
      put(&x, push, start);
      produced();
      pos++;
      break;
    }

    case T_LIT_WORD:
      put(v, push, start);
      set_type(stack::top() - 1, T_WORD);
      produced();
      pos++;
      break;

    case T_WORD: {
      Cell* val = word_value(v);
      switch (type_of(val)) {
        case T_UNSET:
          fire(Err::no_value, v);
        case T_NATIVE: case T_ACTION: case T_FUNCTION: case T_ROUTINE: {
          if (!push) stack::set_top(start);
          Cell fn = *val, name = *v;
          pos = eval_call(&fn, code, pos + 1, end, push, nullptr, 0, &name, CALL_NORMAL, false);
          if (throwing()) return pos;
          break;
        }
        case T_OP:
          fire(Err::no_op_arg, v);
        default:
          put(val, push, start);
          produced();
          pos++;
      }
      break;
    }

    case T_PATH: case T_GET_PATH: {
      Cell p = *v;
      pos = eval_path(&p, code, pos + 1, end, false, type_of(v) == T_GET_PATH, push, false);
      if (throwing()) return pos;
      produced();
      break;
    }

    case T_LIT_PATH:
      put(v, push, start);
      set_type(stack::top() - 1, T_PATH);
      series::set_extra(stack::top() - 1, 0);
      produced();
      pos++;
      break;

    case T_OP:
      fire(Err::not_done);

    case T_NATIVE: case T_ACTION: case T_FUNCTION: case T_ROUTINE:
      if (quote) {
        put(v, push, start);
        produced();
        pos++;
      } else {
        Cell fn = *v;
        pos = eval_call(&fn, code, pos + 1, end, push, nullptr, 0, nullptr, CALL_NORMAL, false);
        if (throwing()) return pos;
      }
      break;

    case T_ISSUE:
      if (pos + 1 < end && is_type(v + 1, T_BLOCK) &&
          (words::is(word_symbol(v), words::W::system) || words::is(word_symbol(v), words::W::system_global)))
        fire(Err::xeb_system);
      put(v, push, start);
      produced();
      pos++;
      break;

    default:
      put(v, push, start);
      produced();
      pos++;
  }
  if (no_infix) return pos;
  return infix_after(code, pos, end, push, start);
}

int32_t eval_infix(Cell* code, int32_t pos, int32_t end, bool push, Cell* start) {
  int32_t tail = static_cast<int32_t>(series::buf(code)->cell_count());
  if (end > tail) end = tail;
  if (pos >= end) return pos;
  Cell* w = cell_at(code, pos);
  if (!is_type(w, T_WORD)) return pos;
  const Cell* op = bound_value(w);
  if (!op || !is_type(op, T_OP)) return pos;
  return eval_infix_at(code, pos, end, push, start, op);
}

namespace {

// An inline operator whose right operand runs code: the operator's call is
// laid out as the walker's (its function at start, a frame named by its word,
// the left operand above) while the operand runs, so that an error, the
// stack depth and an overflow inside it are the walker's too. The operand is
// then pushed at start + 2. Two steps around the operand's evaluation, not
// one taking it as a callback: the C++ frames of a deep recursion stay few.
inline void infix_open(Cell* start, const Cell* op, const Cell* name) {
  Cell left = *start;
  *start = op_function(op);
  stack::set_top(start + 1);
  stack::push_frame(name, frame_flags(FrameType::native) | FRAME_INTERP);
  *stack::push_new() = left;
}

// The operation computed in place when it takes these operands, else the
// operator called; the frame infix_open pushed is dropped either way. A
// trace started while the right operand ran (ending at pos) sees the
// operator called, as it would have from the operator's start.
inline void infix_close(int iop, Cell* start, bool push, Cell* code, int32_t pos, int32_t end) {
  CallFrame* frame = stack::top_frame();
  Cell nm{T_WORD, frame->ctx, frame->sym, static_cast<uint32_t>(-1)};
  if (trace::tracing) [[unlikely]] {
    stack::set_top(start + 3);
    resume_call(start, &nm, code, pos, end, 2, nullptr, 0);
    if (!push && !throwing()) stack::set_result_trim(start);
    return;
  }
  stack::unwind();
  if (takes_inline(iop, start + 1, start + 2)) {
    scalar_infix(iop, start + 1, start + 2);
    start[0] = start[1];
    stack::set_top(start + 1);
  } else {
    Cell fn = start[0];
    start[0] = start[1];
    start[1] = start[2];
    stack::set_top(start + 2);
    call_evaluated(&fn, &nm, start, 2, true);
  }
  if (!push && !throwing()) stack::set_result_trim(start);
}

}  // namespace

int32_t resume_infix(Cell* start, Cell* code, int32_t pos, int32_t end) {
  const int iop = index_op(type_of(start), native::index(start));
  stack::set_top(start + 3);
  infix_close(iop, start, true, code, pos, end);
  if (throwing()) return pos;
  return eval_infix(code, pos, end, true, start);
}

int32_t eval_infix_at(Cell* code, int32_t pos, int32_t end, bool push, Cell* start, const Cell* op) {
  // Each operator takes the value produced so far as its left operand, so
  // operators chain to the left with equal precedence.
  int32_t tail = static_cast<int32_t>(series::buf(code)->cell_count());
  if (end > tail) end = tail;
  for (;;) {
    // The operator is the one met here: evaluating its right operand may
    // rebind its word or move the store its value lies in.
    Cell* w = cell_at(code, pos);
    Cell name = *w, taken = *op;
    stack::set_top(start + 1);  // the value just made is the left operand
    // While tracing every step of the operator is reported: nothing is
    // computed in place.
    if (int iop = trace::tracing ? int{INT_NONE} : integer_op(op); iop && inline_left(iop, start) && pos + 1 < end) {
      // Arithmetic and comparison of numbers need no call: they cannot
      // fail. A right operand that runs code runs under the operator's
      // frame, as in the walker.
      const Cell* r = w + 1;
      const Cell* rv = inline_operand(r);
      if (rv && apply_inline(iop, start, rv)) {
        pos += 2;
      } else {
        infix_open(start, &taken, &name);
        if (is_type(r, T_PAREN)) {
          eval_paren(r);  // pushed at start + 2
          pos += 2;
        } else {
          pos = eval_value(code, pos + 1, end, true, true, false);
        }
        if (throwing()) return pos;
        infix_close(iop, start, push, code, pos, end);
      }
    } else {
      if (trace::tracing) [[unlikely]] trace::fire(trace::fetch, code, pos, nullptr, w);
      Cell fn = op_function(&taken);
      pos = eval_call(&fn, code, pos + 1, end, push, nullptr, 0, &name, CALL_NORMAL, true);
    }
    if (throwing()) return pos;
    // The next operator, if any: the code may have changed.
    tail = static_cast<int32_t>(series::buf(code)->cell_count());
    if (end > tail) end = tail;
    if (pos >= end) return pos;
    w = cell_at(code, pos);
    if (!is_type(w, T_WORD)) return pos;
    op = bound_value(w);
    if (!op || !is_type(op, T_OP)) return pos;
  }
}

}  // namespace xeb::interpreter
