// The node stamps' table and clock (see stamp.h for what they mean), apart
// from the rest so that the memory manager, below stamp.h, can bump the
// stamp of each node it hands out inline.
#pragma once
#include <cstdint>

#include "runtime/region.h"

namespace xeb::stamp {

extern uint32_t* table;   // indexed by node >> 2; reserved once, committed on use
extern uint32_t clock;    // the last stamp handed out

void wrapped();           // runs the wrap hooks; the counter restarts at 1

// The node's stamp: one load.
inline uint32_t of(Off n) { return table[n >> 2]; }

inline void bump(Off n) {
  uint32_t s = ++clock;
  if (s == 0) [[unlikely]] {
    wrapped();
    s = clock = 1;
  }
  table[n >> 2] = s;
}

}  // namespace xeb::stamp
