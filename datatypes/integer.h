// integer!: the 32-bit signed integer. Its cell keeps the value in word 2.
// Holds the helpers every module uses to make and read integers and the
// arithmetic core shared with char! (and with the further scalar types):
// add, subtract and multiply never wrap and a divide that is not exact does
// not truncate: those results become float!.
#pragma once
#include <cstdint>
#include <cstring>

#include "datatypes/actions.h"
#include "datatypes/upcalls.h"
#include "runtime/cell.h"

namespace xeb::integer {

constexpr int32_t INT_MIN32 = INT32_MIN;

inline Cell make_cell(int32_t v) { return Cell{T_INTEGER, 0, static_cast<uint32_t>(v), 0}; }

Cell* push(int32_t v);                 // a new integer! on the data stack
Cell* box(int32_t v);                  // into the frame's result slot
Cell* make_at(Cell* c, int32_t v);     // keeps the header's flags
inline int32_t get(const Cell* c) { return get_int(c); }
inline void set(Cell* c, int32_t v) { c->w2 = static_cast<uint32_t>(v); }  // the value only
// c with the value v, its header's flags kept: a whole cell, for a store
// that a 16-byte copy of it can forward from.
inline Cell with_value(const Cell& c, int32_t v) { return Cell{c.header, c.w1, static_cast<uint32_t>(v), c.w3}; }
// The halves of a cell made of src's header, first and last words and the
// value v, for stores of the whole cell (see store_halves).
inline void whole_halves(const Cell* src, int32_t v, uint64_t& lo, uint64_t& hi) {
  std::memcpy(&lo, src, 8);
  hi = static_cast<uint32_t>(v) | uint64_t{src->w3} << 32;
}
// dst made of them, as one store; src may be dst.
inline void put_whole(Cell* dst, const Cell* src, int32_t v) {
  uint64_t lo, hi;
  whole_halves(src, v, lo, hi);
  store_halves(dst, lo, hi);
}
// c's value replaced by v, its header's flags kept, as one store of the
// whole cell (see store_halves).
inline void set_whole(Cell* c, int32_t v) { put_whole(c, c, v); }
inline int32_t sign(int32_t v) { return (v > 0) - (v < 0); }
[[noreturn]] void fail_overflow();  // raises math overflow
// absolute: INT_MIN, whose absolute value has no integer, raises overflow.
inline int32_t abs(int32_t v) {
  if (v == INT_MIN32) [[unlikely]] fail_overflow();
  return v < 0 ? -v : v;
}
// odd? (and not even?): the lowest bit, a negative value's by its two's
// complement (-3 is odd).
inline bool odd(int32_t v) { return (v & 1) != 0; }

// Decimal text of v in a static buffer, valid until the next call.
const char* to_c_string(int32_t v);

// Whether the double of a float!-like cell (float!, percent!, time!) lies
// outside the 32-bit range or is a NaN.
bool float_out_of_range_q(const Cell* c);

// The arithmetic core. r: the cell receiving the result, or nullptr. An
// add, subtract or multiply that overflows needs r: r becomes a float! and
// 0 is answered. A divide that is not exact makes r a float! as well; with
// no r it answers the truncated quotient. On an integer result r's word 2
// takes it, its header stays (a char! stays a char!).
int32_t do_math_op(int32_t left, int32_t right, int op, Cell* r);
// The integer side of the two-operand actions: the operands at the
// arguments base, the result in the first.
void do_math(int op);

// Reads decimal text (sign, "'" separators). Sets *error on bad syntax or
// overflow. unit: 1, 2 or 4 bytes per character.
int32_t scan_text(const void* text, int32_t length, int unit, bool* error);

// --- Slots ------------------------------------------------------------------
// add, subtract, multiply, divide, remainder, and, or and xor: do_math with
// the operation bound (datatypes/math_slots.h).

act::Make make;
act::To to;

void init();

// random/seed on any value: seeds the generator from bits of it, and the
// value becomes the unset the call answers.
Cell* seed_random(Cell* value, uint32_t bits);

}  // namespace xeb::integer
