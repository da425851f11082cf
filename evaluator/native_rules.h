// What some natives answer for given operands, written once: the native's
// own entry and the compiled forms (compiled.cpp) each call these, and keep
// only their own guards on what they take. Inline: each stands where a hot
// path once wrote its rule out.
#pragma once
#include <cstdint>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/error.h"
#include "datatypes/integer.h"
#include "datatypes/logic.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/tuple.h"
#include "evaluator/compare.h"
#include "evaluator/natives.h"
#include "runtime/cell.h"

namespace xeb::natives {

// --- either, if and unless ---------------------------------------------------

enum class Conditional : uint8_t { either, if_, unless };

// The conditional a native index names (either, if or unless).
constexpr Conditional conditional_of(uint32_t native_index) {
  return native_index == index(Id::either)   ? Conditional::either
         : native_index == index(Id::unless) ? Conditional::unless
                                             : Conditional::if_;
}

// The block a conditional runs for its condition: 1 its first, 2 either's
// second, 0 none (its value is none then). -1 for either's unset!
// condition, which has no truth: the native raises no-return.
inline int branch_of(Conditional kind, const Cell* cond) {
  if (kind != Conditional::either) return is_false(cond) == (kind == Conditional::unless) ? 1 : 0;
  int t = logic::truth(cond);
  return t ? t : 2;
}

// The same where the condition's lack of truth raises.
inline int strict_branch_of(Conditional kind, const Cell* cond) {
  int k = branch_of(kind, cond);
  if (k < 0) [[unlikely]] fire(Err::no_return);
  return k;
}

// --- loop and repeat -----------------------------------------------------------

// The rounds loop and repeat run for a count (integer! or float!): a float
// truncated toward zero and clamped to the 32-bit range (a NaN counts 0).
// A count below 1 runs none, and the loop's value is none then.
inline int32_t loop_rounds(const Cell* count) {
  if (!is_type(count, T_FLOAT)) return get_int(count);
  double d = get_double(count);
  return d != d ? 0 : d >= 2147483647.0 ? INT32_MAX : d <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
}

// --- any and all -------------------------------------------------------------

// any's or all's value, into out, over the values next gives in turn: any's
// is the first true one, all's the last when none is false; none when no
// value is true (any) or one is false (all), and for no value at all.
// next(v) answers 1 with the next value in *v, 0 at the end (leaving *v as
// it is), -1 to stop (an error, or a value the caller does not take): the
// walk then answers false.
template <class Next>
[[gnu::always_inline]] inline bool any_or_all(bool all, Cell* out, Next&& next) {
  bool some = false;
  for (int more; (more = next(out)) != 0; some = true) {
    if (more < 0) return false;
    if (is_false(out) == all) {
      if (all) *out = fixed_none;
      return true;
    }
  }
  if (!all || !some) *out = fixed_none;
  return true;
}

// --- case ----------------------------------------------------------------------

// case's value, into out, over its pairs of a condition and a body: the
// first true condition's body's (with /all, every true one's body runs, and
// the value is the last body's when the last condition was true); none when
// no condition is true. cond(c) answers 1 with the next condition's value in
// *c, 0 at the end, -1 to stop (an error, or what the caller does not take);
// body(taken, out) runs the body after it into out when taken, else passes
// it, and answers false to stop. A condition with no truth (unset!) raises
// no-return when strict, else stops the walk. Answers false when stopped.
template <class Cond, class Body>
[[gnu::always_inline]] inline bool case_of(bool all, bool strict, Cell* out, Cond&& cond, Body&& body) {
  bool matched = false;  // the last condition was true
  Cell c;
  for (int more; (more = cond(&c)) != 0;) {
    if (more < 0) return false;
    int t = logic::truth(&c);
    if (t < 0) [[unlikely]] {
      if (strict) fire(Err::no_return);
      return false;
    }
    if (!body(t != 0, out)) return false;
    matched = t != 0;
    if (matched && !all) return true;
  }
  if (!matched) *out = fixed_none;
  return true;
}

// --- not, even? and odd? ------------------------------------------------------

enum class Unary : uint8_t { not_, even, odd };

// not's, even?'s or odd?'s answer: 1 or 0; -1 for even? or odd? of a value
// other than an integer, which the action answers by its type.
inline int unary_of(Unary kind, const Cell* v) {
  if (kind == Unary::not_) return is_false(v);
  if (!is_type(v, T_INTEGER)) return -1;
  return integer::odd(get_int(v)) == (kind == Unary::odd);
}

// --- shift -------------------------------------------------------------------

// shift's answer for data shifted by bits (a negative count is none): to
// the left (left), or to the right keeping the sign or, with logical, not.
// /left wins over /logical.
inline int32_t shift_of(int32_t data, int32_t bits, bool left, bool logical) {
  if (bits < 0) bits = 0;
  if (left) return bits > 31 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(data) << bits);
  if (logical) return bits > 31 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(data) >> bits);
  return bits > 31 ? (data < 0 ? -1 : 0) : data >> bits;
}

// --- zero?, min and max --------------------------------------------------------

// zero?'s answer: 1 or 0, -1 for a value of a type without a zero (the
// native refuses it).
inline int zero_of(const Cell* v) {
  switch (type_of(v)) {
    case T_CHAR: case T_INTEGER: return get_int(v) == 0;
    case T_FLOAT: case T_PERCENT: case T_TIME: return get_double(v) == 0.0;
    case T_PAIR: return pair::x(v) == 0 && pair::y(v) == 0;
    case T_TUPLE: return tuple::all_zero_q(v);
    case T_MONEY: return money::zero_q(v);
    case T_POINT2D: case T_POINT3D: {
      bool zero = true;
      for (int i = 0; i < point::dims(v); i++) zero = zero && point::coord(v, i) == 0.0f;
      return zero;
    }
    default: return -1;
  }
}

// min's or max's answer for two values the comparison orders whole (no
// NaN, nor values compared by their components): max takes b when a is
// less, min takes a then; on a tie max takes a and min b.
inline const Cell* min_max_of(bool max, Cell* a, Cell* b) {
  bool less = is_type(a, T_INTEGER) && is_type(b, T_INTEGER) ? get_int(a) < get_int(b)
                                                              : actions::compare_truth(a, b, COMP_LESSER);
  return max == less ? b : a;
}

// --- select --------------------------------------------------------------------

// select, with no refinement, of a key in a map or of a value in a block
// (one block::select_value takes without /only): the value after it, or
// the fixed none cell; valid until the next allocation.
inline const Cell* select_in(const Cell* series, const Cell* key) {
  return is_type(series, T_MAP) ? map::selected(series, key, COMP_EQUAL)
                                : block::select_value(series, key, COMP_FIND);
}

// --- switch --------------------------------------------------------------------

// switch's choice among the cells of a cases block from its head: the
// position of the first block at or after the first case of the value's
// type equal to it (a word by its symbol whatever its case), or -1 when no
// case matches or no block follows the match. A block value matches no
// case. Each cell is read afresh: a comparison may allocate.
inline int32_t switch_find(const Cell* cases, const Cell* value) {
  TypeId t = type_of(value);
  if (t == T_BLOCK) return -1;
  Cell v = *value;
  int32_t sym = t == T_WORD ? symbol::resolve(word_symbol(&v)) : 0;
  auto at = [cases](int32_t i) { return series::buf(cases)->cells() + i; };
  auto tail = [cases] { return static_cast<int32_t>(series::buf(cases)->cell_count()); };
  for (int32_t i = series::head(cases), end = tail(); i < end; i++) {
    Cell c = *at(i);
    if (type_of(&c) != t) continue;
    bool equal = t == T_INTEGER ? get_int(&c) == get_int(&v)
                 : t == T_WORD  ? symbol::resolve(word_symbol(&c)) == sym
                                : actions::compare_truth(&c, &v, COMP_EQUAL);
    if (!equal) continue;
    for (int32_t j = i; j < tail(); j++)
      if (is_type(at(j), T_BLOCK)) return j;
    return -1;
  }
  return -1;
}

}  // namespace xeb::natives
