// Helpers shared by the evaluator's modules: reading code cells, looking
// words up on the hot path, and the frame and error conventions of calls.
#pragma once
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "datatypes/actions.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/native.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/word.h"
#include "evaluator/interpreter.h"
#include "evaluator/natives.h"
#include "evaluator/trace.h"
#include "runtime/cell.h"
#include "runtime/frames.h"
#include "runtime/memory.h"
#include "runtime/stamp_clock.h"
#include "runtime/stack.h"
#include "runtime/switches.h"
#include "runtime/stamp.h"
#include "runtime/throw.h"

namespace xeb::interpreter {

// A callable's more block is made whole and only written in place, so its
// cells start where its buffer's data does: one load less than through the
// head on every call.
inline Cell* more_of(const Cell* fn) {
  SeriesBuf* b = buf_of(callable::more_node(fn));
  assert(reinterpret_cast<std::byte*>(b->cells()) == b->data());
  return reinterpret_cast<Cell*>(b->data());
}
// The same for a body about to be walked: a closure's own copy made first
// when it still has its template's.
inline Cell* body_to_walk(const Cell* fn) {
  if (buf_of(callable::more_node(fn))->flags & function::SER_LAZY_BODY) [[unlikely]] function::own_body(fn);
  return more_of(fn);
}

// The call summary kept in the cache cell's third word. A call without a
// path or apply mode fetches only the fixed arguments and leaves every
// refinement off, so a spec whose fixed part holds no return marker (one
// after it takes no cell) is called by the compiled loop's own calls, which
// need the fixed arguments' count and whether they are all ordinary; a
// function's refinement slots follow.
constexpr uint32_t SPEC_FAST = 0x80000000;
constexpr uint32_t SPEC_PLAIN = 0x10000;   // every fixed argument is ordinary
constexpr uint32_t SPEC_REFINE = 0x20000;  // refinements follow the fixed part
constexpr uint32_t SPEC_ANY = 0x40000;     // every fixed argument takes any value but unset!
// The summary's two counts: the fixed arguments' in the low byte (so a
// count ORs into a summary as it is), the locals' in the next (0 when
// refinements follow: their slots are started from the cache).
constexpr uint32_t SPEC_ARITY = 0xFF;
constexpr uint32_t SPEC_LOCALS = 0xFF00;
constexpr int SPEC_LOCALS_SHIFT = 8;
constexpr uint32_t SPEC_COUNTS = SPEC_ARITY | SPEC_LOCALS;
constexpr int32_t spec_arity(uint32_t summary) { return static_cast<int32_t>(summary & SPEC_ARITY); }
constexpr int32_t spec_locals(uint32_t summary) {
  return static_cast<int32_t>((summary & SPEC_LOCALS) >> SPEC_LOCALS_SHIFT);
}
constexpr int32_t MAX_FAST_ARITY = spec_arity(SPEC_ARITY);
constexpr int32_t MAX_FAST_LOCALS = spec_locals(SPEC_LOCALS);
// The cache is a built-in conditional's (either, if, unless) with its own
// spec: a condition of any type, then blocks. The compiled loop runs it
// itself.
constexpr uint32_t SPEC_COND = 0x100000;
// A function's slots from its cache's cell k on, as every call starts
// them: an argument not given none, a refinement false and its arguments
// none, then the locals (/local false, the rest none); put takes each
// value in slot order. A return marker takes no slot. The one rule of every
// way a call starts its frame.
template <typename Put>
inline void each_start(const Cell* cells, int32_t k, int32_t n, Put&& put) {
  for (; k < n; k++) {
    const Cell* e = cells + k;
    if (is_type(e, T_REFINEMENT)) {
      put(fixed_false);
    } else if (is_type(e, T_TYPESET)) {
      if (arg_class(e) != ArgClass::returns) put(fixed_none);
    } else if (is_type(e, T_INTEGER)) {
      for (int32_t i = 0, locals = get_int(e); i < locals; i++) put(i ? fixed_none : fixed_false);
    }
  }
}
// The cell at an absolute index of a block's buffer; valid until the next
// allocation.
inline Cell* cell_at(const Cell* block, int32_t i) { return series::buf(block)->cells() + i; }

// The global context's value store is kept aside (memory::kept, keyed by
// the context) while no buffer has moved: a global word's value is then one
// load away. The slow path of bound_value refreshes it.
Cell* bound_value_slow(Node ctx, int32_t index);
// The global context's values (ctx's, at values) kept again where a move
// cleared the key, for the next words read; false, nothing kept, for any
// other context or while the key holds.
inline bool keep_global(Node ctx, Cell* values) {
  if (memory::kept.key != ~0u || ctx != context::global()) return false;
  memory::kept = memory::KeptCells{ctx, values};
  return true;
}

// The value a word is bound to, or null when its context has no value store
// now (a function not running) or the word is unbound. Raises nothing.
inline Cell* bound_value(const Cell* w) {
  int32_t index = word_index(w);
  Node ctx = word_context(w);
  if (index < 0) return nullptr;
  if (ctx == memory::kept.key) [[likely]] {
    Cell* v = memory::kept.cells + index;
    if (!v) __builtin_unreachable();  // a kept store is never null: callers' tests fold away
    return v;
  }
  if (ctx == memory::kept_local.key) {
    Cell* v = memory::kept_local.cells + index;
    if (!v) __builtin_unreachable();
    return v;
  }
  if (ctx == memory::kept_heap.key) {
    Cell* v = memory::kept_heap.cells + index;
    if (!v) __builtin_unreachable();
    return v;
  }
  if (!ctx) return nullptr;
  uint32_t store = context::store_of(ctx);
  if (!store) return nullptr;
  if (context::on_stack(ctx)) {
    // A running function's: kept aside for its next words.
    if (!switches::reference) memory::kept_local = memory::KeptCells{ctx, at<Cell>(store)};
    return at<Cell>(store) + index;
  }
  return bound_value_slow(ctx, index);
}

// The word's value cell; the context layer raises the errors (unbound word,
// function not running). Valid until the next allocation.
inline Cell* word_value(Cell* w) {
  if (Cell* v = bound_value(w)) return v;
  return context::get(w);
}

// Sets a word to a value; word and value lie on the data stack. An object
// whose fields a hook watches goes through the context layer, which fires
// it. Stores the value when the word's context takes it directly (the
// global context, a running function's, a heap store no hook watches);
// answers false, having done nothing, when the context layer must (hooks,
// errors).
inline bool set_word_direct(const Cell* w, const Cell* value) {
  int32_t index = word_index(w);
  Node ctx = word_context(w);
  if (index < 0) return false;
  if (ctx == memory::kept.key) [[likely]] {
    stamp::note_set(memory::kept.cells + index, value);
    memory::kept.cells[index] = *value;
    return true;
  }
  if (ctx == memory::kept_local.key) {
    memory::kept_local.cells[index] = *value;
    return true;
  }
  if (ctx) {
    if (uint32_t store = context::store_of(ctx)) {
      if (context::on_stack(ctx)) {
        at<Cell>(store)[index] = *value;
        return true;
      }
      if (context::direct_store(ctx)) {
        // An object's field too (a method writing its own object's),
        // while no change hook watches it.
        context::store_direct(ctx, index, value);
        return true;
      }
    }
  }
  return false;
}
inline void set_word(Cell* w, const Cell* value) {
  if (!set_word_direct(w, value)) context::set(w, value);
}

// A value that evaluates to itself: no word, path, paren, callable or issue
// (those the interpreter treats apart).
inline bool plain_literal(TypeId t) {
  switch (t) {
    case T_PAREN: case T_WORD: case T_SET_WORD: case T_LIT_WORD: case T_GET_WORD: case T_ISSUE:
    case T_NATIVE: case T_ACTION: case T_OP: case T_FUNCTION: case T_PATH: case T_LIT_PATH:
    case T_SET_PATH: case T_GET_PATH: case T_ROUTINE:
      return false;
    default:
      return true;
  }
}

// A word's value that is not the word's value as it stands: a call, an
// operator, or unset! (an error).
constexpr uint64_t ACTIVE_TYPES = CALLABLE_TYPES | type_bit(T_OP) | type_bit(T_UNSET);

// The infix lookahead after a value made at start (the data stack's top
// cell, or the result slot, which is the same cell then): operators at pos
// take it as their left operand. Answers the position after the chain.
int32_t eval_infix(Cell* code, int32_t pos, int32_t end, bool push, Cell* start);
// The same from an operator found at pos: op is its word's value, read
// since the last allocation.
int32_t eval_infix_at(Cell* code, int32_t pos, int32_t end, bool push, Cell* start, const Cell* op);
// The operations computed in place on two numbers: add, subtract,
// multiply, divide (not on two integers: its result's type depends on the
// remainder), remainder (on two integers only, a divisor neither 0 nor
// one that overflows) and the comparisons equal? .. greater-or-equal?. A comparison
// is INT_COMPARE with the bit of each outcome it is true for: bit 0 when
// the left operand is the lesser, bit 1 when equal, bit 2 when greater;
// INT_STRICT marks strict-equal?, which tells an integer from a float.
// The bitwise operations (and, or, xor) are INT_BITWISE and are computed in
// place on two integers only: on any other operands they are the action's.
enum IntOp : uint8_t {
  INT_NONE, INT_ADD, INT_SUB, INT_MUL, INT_DIV, INT_REM,
  INT_COMPARE = 8,
  INT_EQ = INT_COMPARE | 2, INT_NE = INT_COMPARE | 5, INT_LT = INT_COMPARE | 1, INT_GT = INT_COMPARE | 4,
  INT_LE = INT_COMPARE | 3, INT_GE = INT_COMPARE | 6,
  INT_STRICT = 16,
  INT_BITWISE = 32,
  INT_AND = INT_BITWISE, INT_OR = INT_BITWISE | 1, INT_XOR = INT_BITWISE | 2,
};

// The inline operation of each native index, INT_NONE for the natives that
// are not comparisons.
inline constexpr auto kNativeIntOp = [] {
  std::array<uint8_t, natives::COUNT + 1> ops{};
  ops[natives::index(natives::Id::equal_q)] = INT_EQ;
  ops[natives::index(natives::Id::not_equal_q)] = INT_NE;
  ops[natives::index(natives::Id::strict_equal_q)] = INT_EQ | INT_STRICT;
  ops[natives::index(natives::Id::lesser_q)] = INT_LT;
  ops[natives::index(natives::Id::greater_q)] = INT_GT;
  ops[natives::index(natives::Id::lesser_or_equal_q)] = INT_LE;
  ops[natives::index(natives::Id::greater_or_equal_q)] = INT_GE;
  return ops;
}();

// The same for each action index: the arithmetic and the bitwise ones.
inline constexpr auto kActionIntOp = [] {
  std::array<uint8_t, ACTION_COUNT + 1> ops{};
  ops[A_ADD] = INT_ADD;
  ops[A_SUBTRACT] = INT_SUB;
  ops[A_MULTIPLY] = INT_MUL;
  ops[A_DIVIDE] = INT_DIV;
  ops[A_REMAINDER] = INT_REM;
  ops[A_AND_T] = INT_AND;
  ops[A_OR_T] = INT_OR;
  ops[A_XOR_T] = INT_XOR;
  return ops;
}();

// The operation computed in place on two numbers by a native's or an
// action's index, or INT_NONE.
inline int index_op(int type, uint32_t i) {
  if (type == T_ACTION) return i <= ACTION_COUNT ? kActionIntOp[i] : int{INT_NONE};
  if (type == T_NATIVE) return i <= natives::COUNT ? kNativeIntOp[i] : int{INT_NONE};
  return INT_NONE;
}

// XEB_NO_INLINE_INFIX (set, not 0): no operator is computed in place, each
// one calls its action or native as the plain walker does, so that the tests
// can run the programs both ways.
extern const bool no_inline_infix;

// The operation an operator computes in place on two numbers, or INT_NONE.
inline int integer_op(const Cell* op) {
  if (no_inline_infix) [[unlikely]] return INT_NONE;
  return index_op(native::wrapped_type(op), native::index(op));
}

// The float! of an integer operation that overflowed, into left.
[[gnu::noinline, gnu::cold]] inline void integer_overflow(int code, Cell* left, int32_t a, int32_t b) {
  double x = a, y = b;
  *left = Cell{T_FLOAT, 0, 0, 0};
  put_double(left, code == INT_ADD ? x + y : code == INT_SUB ? x - y : x * y);
}

// An integer_op applied to two integers, the left operand replaced by the
// result; an overflow gives the float! of the exact operation.
[[gnu::always_inline]] inline void integer_infix(int code, Cell* left, int32_t b) {
  int32_t a = get_int(left), r;
  if (code & INT_COMPARE) {
    int outcome = (a > b) - (a < b) + 1;  // 0 lesser, 1 equal, 2 greater
    *left = (code >> outcome) & 1 ? fixed_true : fixed_false;
    return;
  }
  if (code & INT_BITWISE) {
    integer::set_whole(left, code == INT_AND ? a & b : code == INT_OR ? a | b : a ^ b);
    return;
  }
  bool over = code == INT_ADD   ? __builtin_add_overflow(a, b, &r)
              : code == INT_SUB ? __builtin_sub_overflow(a, b, &r)
              : code == INT_MUL ? __builtin_mul_overflow(a, b, &r)
                                : (r = a % b, false);  // takes_inline saw the divisor
  if (!over) {
    // The whole cell stored at once: a 16-byte copy of it then forwards
    // from the store instead of waiting for it.
    integer::set_whole(left, r);
    return;
  }
  integer_overflow(code, left, a, b);
}

// The types the inline operators take: integer!, float!, percent!, and
// string! for comparisons. Their arithmetic and comparisons cannot fail (a
// float's overflow is infinity) and allocate nothing.
constexpr uint64_t INLINE_NUMBERS = type_bit(T_INTEGER) | type_bit(T_FLOAT) | type_bit(T_PERCENT);
constexpr uint64_t INLINE_SCALARS = INLINE_NUMBERS | type_bit(T_STRING);
inline bool inline_scalar(const Cell* v) { return in_types(INLINE_SCALARS, type_of(v)); }
// Whether a left operand may take the inline path of this operation: a
// number for every one, a string for a comparison only. Any other left
// operand goes to the operator's call, which refuses it before its right
// operand runs.
inline bool inline_left(int code, const Cell* v) {
  TypeId t = type_of(v);
  if (code & INT_BITWISE) return t == T_INTEGER;
  return in_types(INLINE_NUMBERS, t) || (t == T_STRING && (code & INT_COMPARE));
}

// Whether an operation computes in place on these operands: two numbers,
// but no division of two integers; or a comparison of two strings.
[[gnu::always_inline]] inline bool takes_inline(int code, const Cell* left, const Cell* right) {
  TypeId lt = type_of(left), rt = type_of(right);
  if (lt == T_INTEGER && rt == T_INTEGER) [[likely]] {
    if (code != INT_REM) return code != INT_DIV;
    int32_t b = get_int(right);  // the action's errors: zero-divide, overflow
    return b != 0 && (b != -1 || get_int(left) != INT32_MIN);
  }
  if (code == INT_REM || (code & INT_BITWISE)) return false;
  if (lt == T_STRING) return rt == T_STRING && (code & INT_COMPARE);
  return in_types(INLINE_NUMBERS, lt) && in_types(INLINE_NUMBERS, rt);
}

// An operation that takes_inline on operands other than two integers (one
// at least a float! or a percent!, or two strings compared), as the actions
// and comparisons compute it: the left operand replaced by the result.
void number_infix(int code, Cell* left, const Cell* right);
// A comparison of two strings, as number_infix makes it.
void string_infix(int code, Cell* left, const Cell* right);

// An operation that takes_inline, the left operand replaced by the result.
[[gnu::always_inline]] inline void scalar_infix(int code, Cell* left, const Cell* right) {
  if (is_type(left, T_INTEGER) && is_type(right, T_INTEGER)) [[likely]]
    integer_infix(code, left, get_int(right));
  else
    number_infix(code, left, right);
}

// takes_inline and scalar_infix in one: the operation computed in place,
// the left operand replaced by the result, when it takes these operands;
// false, having done nothing, when not. Two integers are tested once.
[[gnu::always_inline]] inline bool apply_inline(int code, Cell* left, const Cell* right) {
  if (is_type(left, T_INTEGER) && is_type(right, T_INTEGER)) [[likely]] {
    if (code == INT_DIV) return false;
    if (code == INT_REM) {
      int32_t b = get_int(right);  // the action's errors: zero-divide, overflow
      if (b == 0 || (b == -1 && get_int(left) == INT32_MIN)) return false;
    }
    integer_infix(code, left, get_int(right));
    return true;
  }
  if (is_type(left, T_FLOAT) && is_type(right, T_FLOAT) && code <= INT_DIV) {
    // Arithmetic on two floats cannot overflow either (an infinity is its
    // result) and keeps the left operand's type.
    double x = get_double(left), y = get_double(right);
    put_double_whole(left, code == INT_ADD ? x + y : code == INT_SUB ? x - y : code == INT_MUL ? x * y : x / y);
    return true;
  }
  if (is_type(left, T_FLOAT) && is_type(right, T_FLOAT) && (code & ~7) == INT_COMPARE &&
      (code & 7) != (INT_EQ & 7) && (code & 7) != (INT_NE & 7)) {
    // An ordering of two floats (a sort's comparison), as number_infix
    // makes it: with a NaN it holds neither way.
    double x = get_double(left), y = get_double(right);
    int outcome = std::isnan(x) || std::isnan(y) ? -1 : (x > y) - (x < y) + 1;
    *left = outcome >= 0 && (code >> outcome) & 1 ? fixed_true : fixed_false;
    return true;
  }
  if (is_type(left, T_STRING)) {
    // Two strings compared (a sort by name).
    if (!is_type(right, T_STRING) || !(code & INT_COMPARE)) return false;
    string_infix(code, left, right);
    return true;
  }
  if (!takes_inline(code, left, right)) return false;
  number_infix(code, left, right);
  return true;
}

// The refinement named sym among a function's spec cells from its fixed
// arguments (arity) to n: its position (n when it has none such) and its
// slot, counting one for each refinement and argument after the fixed
// ones and none for a return marker.
struct RefinementAt {
  int32_t at, slot;
};
inline RefinementAt find_refinement(const Cell* spec, int32_t arity, int32_t n, int32_t sym) {
  int32_t slot = arity, k = arity;
  for (; k < n; k++) {
    const Cell* e = spec + k;
    if (is_type(e, T_REFINEMENT)) {
      if (symbol::resolve(word_symbol(e)) == sym) break;
      slot++;
    } else if (is_type(e, T_TYPESET) && arg_class(e) != ArgClass::returns) {
      slot++;
    }
  }
  return {k, slot};
}

// An operand taken in place: a number, or a word holding one (reading it
// can neither fail nor allocate); null for any other.
inline const Cell* inline_operand(const Cell* r) {
  if (inline_scalar(r)) return r;
  if (!is_type(r, T_WORD)) return nullptr;
  const Cell* v = bound_value(r);
  return v && inline_scalar(v) ? v : nullptr;
}

// The infix lookahead after a value made at start, inline for its common
// cases: no operator follows, or an inline operator whose operands are
// numbers, its right operand a literal or a word holding one. The result
// stays at start.
[[gnu::always_inline]] inline int32_t infix_after(Cell* code, int32_t pos, int32_t end, bool push, Cell* start) {
  for (;;) {
    if (pos >= end) return pos;
    SeriesBuf* b = series::buf(code);
    if (pos >= static_cast<int32_t>(b->cell_count())) return pos;
    const Cell* w = b->cells() + pos;
    if (!is_type(w, T_WORD)) return pos;
    const Cell* op = bound_value(w);
    if (!op || !is_type(op, T_OP)) return pos;
    int iop = integer_op(op);
    if (!trace::tracing && iop && inline_left(iop, start) && pos + 1 < end &&
        pos + 1 < static_cast<int32_t>(b->cell_count())) {
      const Cell* rv = inline_operand(w + 1);
      if (rv && apply_inline(iop, start, rv)) {
        pos += 2;
        continue;
      }
    }
    return eval_infix_at(code, pos, end, push, start, op);
  }
}

// Truth for either, case and the loops: unset! raises no-return.
inline bool strict_true(const Cell* v) {
  int t = logic::truth(v);
  if (t < 0) [[unlikely]] fire(Err::no_return);
  return t != 0;
}

// The word used to name frames and errors when a call has no name.
Cell anon_word();

// The block evaluations under way, innermost first: each holds its code's
// data-stack cell and the start of the expression it is at (for `near`).
// The interpreter's runs of blocks keep theirs on the C++ stack; a compiled
// form's activation keeps one of its own in the chain.
struct CodeRec {
  const Cell* code;
  int32_t pos;
  CodeRec* prev;
  // A compiled form's record while its code calls out: its place is worked
  // out from the instruction only when an error or a routine asks.
  const void* lazy;
  // No field has a default: the compiled forms' array of activations (one
  // per call frame the stack allows) is then made without a write, so only
  // the pages of the frames a program reaches are ever touched. Whoever
  // makes a record sets every field.
};
extern CodeRec* code_top;
inline CodeRec*& code_chain() { return code_top; }
// The place of a compiled form's record (code null, lazy set) filled in.
void resolve_place(CodeRec* r);

// The ways the interpreter takes over a compiled form's statement from a
// point in it (evaluator/compiled.h). Each goes on from pos in code (a
// data-stack cell), end its block's end, with the stacks as the
// interpreter's own evaluation would have them there, and answers the
// position after what it took.
//
// A call whose callee lies at start, its frame pushed above it and its
// first `done` arguments in place: the rest fetched, the call made, its
// value replacing the callee's cell. path and path_at: its path, when it
// was called through one.
int32_t resume_call(Cell* start, const Cell* name, Cell* code, int32_t pos, int32_t end, int32_t done, Cell* path,
                    int32_t path_at);
// The first of that call's first `done` arguments that fetching it would
// refuse (its parameter's index), or -1; refuse_given raises expect-arg for
// it, the call named name.
int32_t refused_given(Cell* start, int32_t done);
[[noreturn]] void refuse_given(Cell* start, const Cell* name, int32_t param);
// An operator whose function lies at start, its frame pushed, its operands
// at start + 1 and start + 2: worked out, then the operators after it.
int32_t resume_infix(Cell* start, Cell* code, int32_t pos, int32_t end);
// A set-word's store, its frame pushed with the word at base and the value
// above it, the value's expression ended at pos of code (its trace event);
// the value left at base.
void finish_set_word(Cell* base, Cell* code, int32_t pos);
// A set-path's store, the same way.
void finish_set_path(Cell* base, Cell* code, int32_t pos);
// The expressions of the block from pos to end, each one's value at mark
// in turn (the last one's stays there).
void walk_rest(Cell* code, int32_t pos, int32_t end, Cell* mark);
// A function's body run by the interpreter alone (its call made as
// run_body makes it, without a compiled form).
void eval_function_walked(const Cell* fn);
// A library function's body, its call made as for eval_function_walked:
// from its compiled form when it has one, nothing in it traced (counted by
// the way it ran).
void eval_function_library(const Cell* fn);

// Typeset membership on the hot path (bit 0x80 >> (t & 7) of byte t >> 3).
inline bool accepts(const Cell* ts, int t) {
  return typeset::bits(ts)[t >> 3] & (0x80 >> (t & 7));
}

// A paren's value, pushed, as a block's run leaves it.
void eval_paren(const Cell* paren);

// Calls fn with its `count` arguments already evaluated at start + 0.. on
// the data stack; the result replaces them at start (pushed or stored by
// the mode), exactly as a call fetched from code would leave it.
void call_evaluated(const Cell* fn, const Cell* name, Cell* start, int count, bool push);

// call_evaluated of fn on count argument values (anywhere), its value in
// *out, under a catching point of its own: false, the stacks as they were,
// when the call raised an error. For a compiled run, whose own give-up then
// lets the walker raise it in its place: fn must change nothing that
// outlives the run and leave no exit pending (an operator's function on
// values, say).
bool call_caught(const Cell* fn, const Cell* args, int count, Cell* out);

// The function an operator wraps, to be called with the operator's name.
inline Cell op_function(const Cell* op) {
  Cell fn = *op;
  set_type(&fn, static_cast<TypeId>(native::wrapped_type(op)));
  fn.header &= HDR_TYPE_MASK;
  return fn;
}

}  // namespace xeb::interpreter
