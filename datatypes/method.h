// Shared methods: what an object made from a prototype holds in place of a
// copy of each of the prototype's methods (see function.h), and the
// templates they share. Making the real function of one is function.h's
// materialize().
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace xeb::method {

// Whether a clone shares its methods; off under XEB_REFERENCE and
// XEB_NO_SHARED_METHODS (set, not 0), where every clone copies each method
// as it is made, so that a program can be run both ways and compared.
extern const bool sharing;

// Field i of dst, a clone of src made just now of fields words (the field
// a copy of src's field i, a function!), given a shared method of dst standing for the
// method's rebound copy; false, the field untouched, when that cannot be
// (sharing off, a body that is not a block, or one holding a hash!): the
// caller then copies the method. src and dst are roots; may allocate.
bool share(const Cell* src, Cell* dst, int32_t i, int32_t fields);

}  // namespace xeb::method
