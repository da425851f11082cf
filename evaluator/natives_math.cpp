// Comparison and math natives: not, the sign and zero tests, max and min,
// shift, to-hex, trigonometry, logarithms, exp and square-root. Results are
// written whole into the result slot; nothing here allocates in the managed
// heap except to-hex (an issue's symbol).
#include <algorithm>
#include <cmath>

#include "datatypes/datatype.h"
#include "datatypes/float.h"
#include "datatypes/money.h"
#include "datatypes/pair.h"
#include "datatypes/point.h"
#include "datatypes/tuple.h"
#include "datatypes/integer.h"
#include "datatypes/issue.h"
#include "datatypes/logic.h"
#include "datatypes/string.h"
#include "evaluator/compare.h"
#include "evaluator/native_entries.h"
#include "evaluator/native_rules.h"
#include "evaluator/natives_support.h"
#include "runtime/floattext.h"
#include "runtime/stack.h"

namespace xeb::natives {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double EPSILON = 2.220446049250313e-16;

inline void logic_result(bool b) { stack::set_result_trim(b ? &fixed_true : &fixed_false); }
// The integer cell stores n's two's-complement bits as a uint32_t, so -1 is stored as 0xFFFFFFFF
// and reads back as -1.
inline void int_result(int32_t n) {
  Cell c{T_INTEGER, 0, static_cast<uint32_t>(n), 0};
  stack::set_result_trim(&c);
}
inline void float_result(double d) {
  Cell c = float_::make_cell(d);
  stack::set_result_trim(&c);
}

// Percent and time hold a double like float, so the sign tests read all three with get_double.
bool float_like(TypeId t) { return t == T_FLOAT || t == T_PERCENT || t == T_TIME; }

// The sign of a number argument: -1, 0 or 1; NaN counts as 0 (neither
// negative nor positive).
int sign_of(const Cell* v) {
  TypeId t = type_of(v);
  // (x > 0) - (x < 0) gives the sign without branching: for -7 it is 0 - 1 = -1, for 0 it is 0 - 0
  // = 0.
  if (t == T_INTEGER) return (get_int(v) > 0) - (get_int(v) < 0);
  if (float_like(t)) {
    double d = get_double(v);
    // For NaN both comparisons are false, so the sign is 0.
    return (d > 0) - (d < 0);
  }
  if (t == T_MONEY) return money::sign_q(v);
  // Any other type is refused as argument 0, the only argument of the sign natives.
  refuse_arg(0, v);
}

// Integer, float or percent argument as a double (trigonometry, logs).
double float_arg(int32_t param, const Cell* v) {
  // Unlike number_arg, time! is refused here.
  TypeId t = type_of(v);
  if (t == T_INTEGER) return get_int(v);
  if (t == T_FLOAT || t == T_PERCENT) return get_double(v);
  refuse_arg(param, v);
}

// Only float and percent can hold NaN; min_max uses these two tests to let a NaN beat a plain
// number.
bool nan_number(const Cell* v) { return (is_type(v, T_FLOAT) || is_type(v, T_PERCENT)) && std::isnan(get_double(v)); }
bool plain_number(const Cell* v) { return is_type(v, T_INTEGER) || is_type(v, T_FLOAT) || is_type(v, T_PERCENT); }

// A float component operand as an integer: type-limit outside 32 bits.
int32_t component_int(const Cell* v) {
  if (is_type(v, T_INTEGER)) return get_int(v);
  if (integer::float_out_of_range_q(v) || float_::special_q(get_double(v))) {
    Cell t = datatype::make_cell(T_INTEGER);
    fire(Err::type_limit, &t);
  }
  return static_cast<int32_t>(std::trunc(get_double(v)));
}

// min and max of pairs, points and tuples, component by component; the
// result has a's type (a pair met by a point or a huge float becomes a
// point). False when the two values have no component-wise form.
bool component_min_max(Cell* a, Cell* b, bool max) {
  const TypeId ta = type_of(a), tb = type_of(b);
  const bool number = tb == T_INTEGER || tb == T_FLOAT;
  Cell r = *a;
  if (ta == T_PAIR) {
    // Here r becomes a point with the pair's coordinates, and the point branch below then does the
    // comparison: max 1x2 1e20 gives a point of 1e20 in both coordinates.
    if (tb == T_POINT2D || (tb == T_FLOAT && (integer::float_out_of_range_q(b) || float_::special_q(get_double(b))))) {
      r = point::make_cell2(float(pair::x(a)), float(pair::y(a)));
    } else if (tb == T_PAIR || number) {
      // A number is used for both coordinates: max 3x8 5 gives 5x8.
      int32_t bx = tb == T_PAIR ? pair::x(b) : component_int(b), by = tb == T_PAIR ? pair::y(b) : bx;
      auto pick = [max](int32_t x, int32_t y) { return max ? std::max(x, y) : std::min(x, y); };
      pair::set_x(&r, pick(pair::x(a), bx));
      pair::set_y(&r, pick(pair::y(a), by));
      stack::set_result_trim(&r);
      return true;
    } else {
      return false;
    }
  }
  if (type_of(&r) == T_POINT2D || type_of(&r) == T_POINT3D) {
    const int n = point::dims(&r);
    float other[3];
    if (number) {
      // A single number is spread over every coordinate.
      other[0] = other[1] = other[2] = static_cast<float>(is_type(b, T_INTEGER) ? get_int(b) : get_double(b));
    } else if (tb == T_PAIR && n == 2) {
      other[0] = float(pair::x(b));
      other[1] = float(pair::y(b));
    } else if ((tb == T_POINT2D || tb == T_POINT3D) && point::dims(b) == n) {
      for (int i = 0; i < n; i++) other[i] = point::coord(b, i);
    } else {
      return false;
    }
    for (int i = 0; i < n; i++) {
      float x = point::coord(&r, i), y = other[i];
      // A NaN in either operand is kept, b's first, since std::max and std::min with NaN depend on
      // argument order.
      float m = std::isnan(y) ? y : std::isnan(x) ? x : max ? std::max(x, y) : std::min(x, y);
      point::set_coord(&r, i, m);
    }
    stack::set_result_trim(&r);
    return true;
  }
  if (ta == T_TUPLE && (number || (tb == T_TUPLE && tuple::count(b) == tuple::count(a)))) {
    // A number is clamped into a byte: max 1.2.3 300 gives 255.255.255, and min 1.2.3 -5 gives
    // 0.0.0.
    int32_t k = number ? std::clamp(component_int(b), 0, 255) : 0;
    for (int i = 0; i < tuple::count(a); i++) {
      int x = tuple::byte(a, i), y = number ? k : tuple::byte(b, i);
      tuple::set_byte_at(&r, i, static_cast<uint8_t>(max ? std::max(x, y) : std::min(x, y)));
    }
    stack::set_result_trim(&r);
    return true;
  }
  return false;
}

// A NaN float or percent against a plain number is the result either way, so max NaN 1 is NaN.
// Component-wise types come next, and min_max_of handles the rest.
void min_max(bool max) {
  Cell* a = arg(0);
  Cell* b = arg(1);
  if (nan_number(a) && plain_number(b)) return stack::set_result_trim(a), void();
  if (nan_number(b) && plain_number(a)) return stack::set_result_trim(b), void();
  if (component_min_max(a, b, max)) return;
  stack::set_result_trim(min_max_of(max, a, b));
}

// With /radians the argument is used as is; otherwise math::to_radians converts it for the given
// function.
double trig_arg(const int32_t* refs, math::Trig fn) {
  double x = float_arg(0, arg(0));
  return present(refs[ref(Id::sine, "radians")]) ? x : math::to_radians(x, fn);
}

// Residues below EPSILON become 0.0: sin(PI) is about 1.22e-16, so it gives 0.0.
inline double tidy(double r) { return std::fabs(r) < EPSILON ? 0.0 : r; }
// std::asin and the others return radians; without /radians they are scaled to degrees, so asin 1
// gives PI/2 times 180/PI, which is 90.
inline double degrees_unless(const int32_t* refs, double r) {
  return present(refs[ref(Id::arcsine, "radians")]) ? r : r * 180.0 / PI;
}

}  // namespace

void not_(bool, const int32_t*) { logic_result(unary_of(Unary::not_, arg(0)) != 0); }

void negative_q(bool, const int32_t*) { logic_result(sign_of(arg(0)) < 0); }
void positive_q(bool, const int32_t*) { logic_result(sign_of(arg(0)) > 0); }
void sign_q(bool, const int32_t*) { int_result(sign_of(arg(0))); }

void zero_q(bool, const int32_t*) {
  // zero_of gives a negative value for a type it cannot test, which is refused; otherwise a
  // nonzero value means the argument is zero.
  int zero = zero_of(arg(0));
  if (zero < 0) refuse_arg(0, arg(0));
  logic_result(zero != 0);
}

void nan_q(bool, const int32_t*) {
  Cell* v = arg(0);
  // An integer is never NaN.
  if (is_type(v, T_INTEGER)) return logic_result(false);
  if (is_type(v, T_FLOAT) || is_type(v, T_PERCENT)) return logic_result(std::isnan(get_double(v)));
  refuse_arg(0, v);
}

void max_(bool, const int32_t*) { min_max(true); }
void min_(bool, const int32_t*) { min_max(false); }

void shift(bool, const int32_t* refs) {
  Cell* d = arg(0);
  Cell* b = arg(1);
  if (!is_type(d, T_INTEGER)) refuse_arg(0, d);
  if (!is_type(b, T_INTEGER)) refuse_arg(1, b);
  // The /left and /logical refinements reach shift_of as two flags; the shift itself is
  // shift_of's.
  int_result(shift_of(get_int(d), get_int(b), present(refs[ref(Id::shift, "left")]),
                      present(refs[ref(Id::shift, "logical")])));
}

void to_hex(bool, const int32_t* refs) {
  Cell* v = arg(0);
  if (!is_type(v, T_INTEGER)) refuse_arg(0, v);
  // Eight hex digits plus a terminator: with /size n below 8, the substr below keeps the last n
  // digits, so /size 2 keeps the final two of eight. An n of 8 or more keeps all eight, and an n
  // of 0 or less is an invalid argument.
  char out[9];
  std::string_view digits = string::to_hex(get_int(v), false, out);
  if (Cell* size = opt(refs[ref(Id::to_hex, "size")])) {
    if (!is_type(size, T_INTEGER)) refuse_arg(2, size);
    int32_t n = get_int(size);
    if (n <= 0) fire(Err::invalid_arg, size);
    if (n < 8) digits = digits.substr(static_cast<size_t>(8 - n));
  }
  // The issue is built straight into the result slot, and the top is then set just above it; this
  // is the only native here that allocates.
  issue::make_at(stack::base(), digits);
  stack::set_top(stack::base() + 1);
}

// --- Trigonometry -------------------------------------------------------------

void sine(bool, const int32_t* refs) { float_result(tidy(std::sin(trig_arg(refs, math::Trig::sine)))); }
void cosine(bool, const int32_t* refs) { float_result(tidy(std::cos(trig_arg(refs, math::Trig::cosine)))); }

void tangent(bool, const int32_t* refs) {
  double x = trig_arg(refs, math::Trig::tangent);
  // Only an argument equal to exactly PI/2 or -PI/2 gives an infinity instead of std::tan's large
  // finite value.
  if (x == PI / 2) return float_result(HUGE_VAL);
  if (x == PI / -2) return float_result(-HUGE_VAL);
  float_result(std::tan(x));
}

void arcsine(bool, const int32_t* refs) { float_result(degrees_unless(refs, std::asin(float_arg(0, arg(0))))); }
void arccosine(bool, const int32_t* refs) { float_result(degrees_unless(refs, std::acos(float_arg(0, arg(0))))); }
void arctangent(bool, const int32_t* refs) { float_result(degrees_unless(refs, std::atan(float_arg(0, arg(0))))); }
void arctangent2(bool, const int32_t* refs) {
  // std::atan2 takes y first and picks the quadrant from the signs of both arguments.
  double y = float_arg(0, arg(0)), x = float_arg(1, arg(1));
  float_result(degrees_unless(refs, std::atan2(y, x)));
}

// --- Logarithms and powers: a bad domain gives a NaN or an infinity, no error.

void log_2(bool, const int32_t*) { float_result(std::log(float_arg(0, arg(0))) / 0.6931471805599453); }
void log_10(bool, const int32_t*) { float_result(std::log10(float_arg(0, arg(0)))); }
void log_e(bool, const int32_t*) { float_result(std::log(float_arg(0, arg(0)))); }
void exp_(bool, const int32_t*) { float_result(std::exp(float_arg(0, arg(0)))); }
void square_root(bool, const int32_t*) { float_result(std::sqrt(float_arg(0, arg(0)))); }

}  // namespace xeb::natives
