// The node stamps' table and clock (see stamp.h for what they mean), apart
// from the rest so that the memory manager, below stamp.h, can bump the
// stamp of each node it hands out inline.
#pragma once
#include <cstdint>

#include "runtime/region.h"

namespace xeb::stamp {

extern uint32_t* table;   // indexed by node >> 2; reserved once, committed on use
extern uint32_t clock;    // the last stamp handed out

// The top bit of a stamp marks a block some compiled form runs: a bump of
// it moves the binding epoch (code_written), which every form checks. The
// clock turns before it reaches that bit.
constexpr uint32_t CODE_MARK = 0x80000000u;

void wrapped();           // runs the wrap hooks; the counter restarts at 1
void code_written();      // a marked block was written

// The node's stamp: one load (with its code mark).
inline uint32_t of(Off n) { return table[n >> 2]; }

// The clock's next value, turning it before it reaches the mark's bit.
inline uint32_t tick() {
  uint32_t s = ++clock;
  if (s - 1 >= CODE_MARK - 1) [[unlikely]] {  // the mark's bit reached, or zero
    wrapped();
    s = clock = 1;
  }
  return s;
}

inline void bump(Off n) {
  const uint32_t s = tick();
  uint32_t& e = table[n >> 2];
  if (e & CODE_MARK) [[unlikely]] code_written();
  e = s;
}

inline void mark_code(Off n) { table[n >> 2] |= CODE_MARK; }

// A node taken anew (for a new series, or a series moved to it): a fresh
// stamp, and no mark. What the mark stood for is dead, so no code runs
// from it and nothing written there can move the binding epoch.
inline void renew(Off n) { table[n >> 2] = tick(); }

}  // namespace xeb::stamp
