// Case mapping of single code points (Unicode 11.0, one code point to one:
// a string's length never changes), and in-place case conversion of char!
// and string values.
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/upcalls.h"

namespace xeb::unicode {

// The lookup tables of the Basic Multilingual Plane are constant data, made
// by the compiler: runtime init's step that once built them does nothing.
void init_case_tables();

// The upper (upper true) or lower case of cp; cp itself when it has none.
uint32_t to_case(uint32_t cp, bool upper);

// The same for each one-byte code point, as tables of 256: to_case, and
// the folding of text hashes (lower case, then upper). Constant data, read
// inline by the loops over one-byte text.
struct OneByteCase {
  uint32_t lower[256], upper[256], fold[256];
};
extern const OneByteCase one_byte;
inline const uint32_t* one_byte_case(bool upper) { return upper ? one_byte.upper : one_byte.lower; }
inline const uint32_t* one_byte_fold() { return one_byte.fold; }

// Maps a char!, or a string from its head, in place; answers v. part (null
// for none) limits a string: an integer! count of characters, or a position
// in the same buffer whose head ends the range; any other part raises
// invalid-refine-arg. Writing may widen the buffer, so v must stay where it
// is and be reachable by the collector.
Cell* to_case_string(Cell* v, const Cell* part, bool upper);

}  // namespace xeb::unicode
