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

// Every method field of dst (a clone of src made just now of fields words)
// given its shared method at once, as share() gave the last clone of src,
// when nothing that share() looks at can have changed since; false, dst
// untouched, otherwise. Allocates nothing.
bool share_as_before(const Cell* src, Cell* dst, int32_t fields);
// Keeps what share() gave dst for the next clone of src, when every method
// field of both is plain: src's real functions, dst's shared methods of
// their templates. state: shares_state() taken before the share() calls;
// nothing is kept when a collection or a change came between.
struct SharesState {
  uint32_t epoch, moves;
};
SharesState shares_state();
void note_shares(const Cell* src, const Cell* dst, int32_t fields, SharesState before);

}  // namespace xeb::method
