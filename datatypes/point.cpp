// point2D! and point3D!: constructors, the arithmetic core and the slots.
#include "datatypes/point.h"

#include <cmath>
#include <string>
#include <utility>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/math_slots.h"
#include "datatypes/pair.h"
#include "datatypes/place.h"
#include "datatypes/registry.h"
#include "datatypes/scalar.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/hashtable.h"
#include "runtime/stack.h"

namespace xeb::point {

// Any word type is accepted, not only word!; z counts only when dims is 3, so z on a point2D!
// gives 0 like an unknown word.
int accessor_index(const Cell* word, int dims) {
  if (!any_word(type_of(word))) return 0;
  int32_t sym = word_symbol(word);
  if (words::is(sym, words::W::x)) return 1;
  if (words::is(sym, words::W::y)) return 2;
  if (dims == 3 && words::is(sym, words::W::z)) return 3;
  return 0;
}

// The right operand is spread over the coordinates: a scalar goes to every one, a pair! to x and
// y, a point to its own. The result is written into the left cell in place.
void do_math(int op) {
  Cell* left = stack::base();
  Cell* right = left + 1;
  const int n = dims(left);
  float p[3];
  switch (type_of(right)) {
    case T_INTEGER: p[0] = p[1] = p[2] = static_cast<float>(get_int(right)); break;
    case T_FLOAT:
    case T_PERCENT: {
      float v = static_cast<float>(get_double(right));
      // Multiplying or dividing by a float! or percent! is done directly in float and returns
      // early, bypassing do_math_op: (2, 4) * 0.5 gives (1, 2).
      if (op == OP_MUL || op == OP_DIV) {
        for (int i = 0; i < n; i++) set_coord(left, i, op == OP_MUL ? coord(left, i) * v : coord(left, i) / v);
        return;
      }
      p[0] = p[1] = p[2] = v;
      break;
    }
    case T_PAIR:
      // A pair! has no z, so it is rejected against a point3D!.
      if (n == 3) scalar::fire_type(Err::invalid_type, right);
      p[0] = static_cast<float>(pair::x(right));
      p[1] = static_cast<float>(pair::y(right));
      break;
    case T_POINT2D:
    case T_POINT3D:
      if (dims(right) != n) scalar::fire_type(Err::invalid_type, right);
      for (int i = 0; i < n; i++) p[i] = coord(right, i);
      break;
    default: scalar::fire_type(Err::invalid_type, right);
  }
  // Each coordinate goes through the float! operation and is narrowed back to 32 bits.
  for (int i = 0; i < n; i++)
    set_coord(left, i, static_cast<float>(float_::do_math_op(coord(left, i), p[i], op)));
}

// --- Slots -----------------------------------------------------------------------

namespace {

// Only integer! and float! count here; percent! is not accepted in blocks or path sets.
bool number_q(const Cell* c) { return is_type(c, T_INTEGER) || is_type(c, T_FLOAT); }

float f32_of(const Cell* c) { return static_cast<float>(scalar::number_of(c)); }

}  // namespace

// Builds n coordinates, unset ones left 0: a number fills all, a pair! fills x and y (z 0 for
// point3D!). A point2D! spec for point2D!, or a point3D! for point3D!, is answered as is. A
// point3D! to point2D! is refused. A block needs at least n numbers, extra items ignored: [1 2]
// for point3D! fires malconstruct.
Cell* make(Cell* proto, Cell* spec, int type) {
  const bool three = type == T_POINT3D;
  const int n = three ? 3 : 2;
  float p[3] = {0, 0, 0};
  switch (type_of(spec)) {
    case T_INTEGER:
    case T_FLOAT: p[0] = p[1] = p[2] = f32_of(spec); break;
    case T_PAIR:
      p[0] = static_cast<float>(pair::x(spec));
      p[1] = static_cast<float>(pair::y(spec));
      break;
    case T_POINT2D:
      if (!three) return spec;
      p[0] = x(spec);
      p[1] = y(spec);
      break;
    case T_POINT3D:
      if (!three) scalar::bad_to_arg(type, spec);
      return spec;
    case T_BLOCK: {
      Cell* h = block::xs_head(spec);
      if (block::xs_length_q(spec) < n) fire(Err::malconstruct, spec);
      for (int i = 0; i < n; i++) {
        if (!number_q(h + i)) fire(Err::malconstruct, spec);
        p[i] = f32_of(h + i);
      }
      break;
    }
    default:
      if (scalar::text_type(type_of(spec))) {
        *proto = scalar::load_as(type, spec, true);
        return proto;
      }
      scalar::bad_to_arg(type, spec);
  }
  *proto = three ? make_cell3(p[0], p[1], p[2]) : make_cell2(p[0], p[1]);
  return proto;
}

Cell* random(Cell* value, int seed, int secure, int /*only*/) {
  // Seeding hashes only the first 8 payload bytes. Zero coordinates are skipped and stay 0.
  if (seed) return integer::seed_random(value, hashtable::murmur3(value->w, 8));
  for (int i = 0; i < dims(value); i++) {
    float c = coord(value, i);
    if (c != 0.0f) set_coord(value, i, static_cast<float>(float_::random_value(c, secure != 0)));
  }
  return value;
}

// Builds "(x, y)" or "(x, y, z)" with point-style float text, then emits it against the part
// budget.
int form(Cell* value, Cell* buffer, Cell* /*arg*/, int part) {
  std::string text = "(";
  for (int i = 0; i < dims(value); i++) {
    char t[dtoa::text_max];
    std::size_t n = float_::form_float(coord(value, i), dtoa::FormKind::point, t);
    if (i) text += ", ";
    text.append(t, n);
  }
  text += ')';
  return scalar::emit(buffer, text, part);
}

int mold(Cell* value, Cell* buffer, int /*only*/, int /*all*/, int /*flat*/, Cell* arg, int part, int /*indent*/) {
  return form(value, buffer, arg, part);
}

// The element is a 1-based integer or x/y/z. With no value, the coordinate is pushed as a float!.
// Otherwise the value must be integer! or float! and is stored narrowed. p/3 on a point2D! is an
// invalid path.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, const PathStep& step) {
  const int n = dims(parent);
  int i = is_type(element, T_INTEGER) ? get_int(element) : accessor_index(element, n);
  if (i < 1 || i > n) scalar::invalid_path(step.path, parent, element);
  if (!value) return float_::push(coord(parent, i - 1));
  if (!number_q(value)) scalar::fire_type(Err::invalid_type, value);
  set_coord(parent, i - 1, f32_of(value));
  return value;
}

// A pair! is widened to a point2D! only against a point2D!; any other type mismatch answers
// COMPARE_INVALID. The equality ops answer 0 for equal and 1 otherwise.
int compare(Cell* value1, Cell* value2, int op) {
  const int n = dims(value1);
  Cell other = *value2;
  if (n == 2 && is_type(&other, T_PAIR))
    other = make_cell2(static_cast<float>(pair::x(value2)), static_cast<float>(pair::y(value2)));
  if (type_of(&other) != type_of(value1)) return COMPARE_INVALID;
  switch (op) {
    case COMP_EQUAL:
    case COMP_NOT_EQUAL:
    case COMP_FIND:
      for (int i = 0; i < n; i++)
        if (!float_::equal_f32_q(coord(value1, i), coord(&other, i))) return 1;
      return 0;
    case COMP_STRICT_EQUAL:
      for (int i = 0; i < n; i++)
        if (coord(value1, i) != coord(&other, i)) return 1;
      return 0;
    case COMP_SAME:
      // Sameness compares the raw bits, so 0 and -0 are not the same, though equal.
      return value1->w1 == other.w1 && value1->w2 == other.w2 && (n == 2 || value1->w3 == other.w3) ? 0 : 1;
    default: break;
  }
  float d = 0;
  // Ordering goes by the first coordinate whose difference is not tolerantly zero: (1, 5) against
  // (1, 3) skips x, gets d = 2 and answers 1.
  for (int i = 0; i < n; i++) {
    d = coord(value1, i) - coord(&other, i);
    if (!float_::equal_f32_q(d, 0.0f)) break;
  }
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Works on the point at the arguments base, in place.
void absolute() {
  Cell* v = stack::base();
  for (int i = 0; i < dims(v); i++) set_coord(v, i, std::fabs(coord(v, i)));
}

Cell* negate(Cell* v) {
  // Subtracting from +0 gives +0 for both 0 and -0, so negation never yields -0.
  for (int i = 0; i < dims(v); i++) set_coord(v, i, 0.0f - coord(v, i));
  return v;
}

// Each coordinate is rounded as a float!. A pair! scale gives x and y their own integer scale and
// z a scale of 1. A point scale gives each coordinate its own, 1.0 past its length. Any other
// scale is passed unchanged.
Cell* round(Cell* v, Cell* scale, int even, int down, int half_down, int floor, int ceiling, int half_ceiling) {
  float_::check_round_scale(scale);
  for (int i = 0; i < dims(v); i++) {
    Cell c = float_::make_cell(coord(v, i));
    Cell s;
    Cell* sp = scale;
    if (scale && is_type(scale, T_PAIR)) {
      s = integer::make_cell(i == 0 ? pair::x(scale) : i == 1 ? pair::y(scale) : 1);
      sp = &s;
    } else if (scale && (is_type(scale, T_POINT2D) || is_type(scale, T_POINT3D))) {
      s = float_::make_cell(i < dims(scale) ? coord(scale, i) : 1.0f);
      sp = &s;
    }
    Cell* r = float_::round(&c, sp, even, down, half_down, floor, ceiling, half_ceiling);
    set_coord(v, i, f32_of(r));
  }
  return v;
}

// A word index is resolved to x/y/z, unknown words firing cannot-use. The integer index is used
// only when the boxed index is an integer!. Anything else becomes 0 and fires out-of-range.
Cell* pick(Cell* value, int index, Cell* boxed) {
  const int n = dims(value);
  int i = index;
  if (boxed && any_word(type_of(boxed))) {
    i = accessor_index(boxed, n);
    if (!i) fire(Err::cannot_use, boxed, value);
  } else if (!boxed || !is_type(boxed, T_INTEGER)) {
    i = 0;
  }
  if (i < 1 || i > n) fire(Err::out_of_range, boxed);
  return float_::push(coord(value, i - 1));
}

// Swapping first and last is a full reversal for 2 or 3 coordinates; part and skip are ignored.
Cell* reverse(Cell* value, Cell* /*part*/, Cell* /*skip*/) {
  float a = coord(value, 0);
  int last = dims(value) - 1;
  set_coord(value, 0, coord(value, last));
  set_coord(value, last, a);
  return value;
}

uint32_t hash_coords(const float* coords, int n) {
  float k[3] = {};
  // The comparison is true for -0, which is replaced by +0 so that values equal under compare hash
  // alike.
  for (int i = 0; i < n; i++) k[i] = coords[i] == 0.0f ? 0.0f : coords[i];  // -0 equals 0
  return hashtable::murmur3(k, sizeof(float) * static_cast<size_t>(n));
}

namespace {

template <int N>
uint32_t hash(const Cell* c, bool) {
  float k[N];
  for (int i = 0; i < N; i++) k[i] = coord(c, i);
  return hash_coords(k, N);
}

// No parent: every slot is set here, and to shares make.
void register_point(TypeId id, const char* name) {
  datatype::Registration r{id, 0, name};
  r.hashes(id == T_POINT2D ? &hash<2> : &hash<3>);
  r.set<A_MAKE>(&make).set<A_RANDOM>(&random).set<A_TO>(&make).set<A_FORM>(&form).set<A_MOLD>(&mold);
  r.set<A_EVAL_PATH>(&eval_path).set<A_COMPARE>(&compare).set<A_ABSOLUTE>(&absolute).set<A_NEGATE>(&negate);
  r.set<A_ROUND>(&round).set<A_PICK>(&pick).set<A_REVERSE>(&reverse);
  datatype::set_arithmetic<do_math>(r);
  datatype::register_type(r);
}

}  // namespace

void init() {
  // Registered in this order: point2D! then point3D!.
  register_point(T_POINT2D, "point2D!");
  register_point(T_POINT3D, "point3D!");
}

}  // namespace xeb::point
