// The start-up heap as an old generation. Where start-up ends, every buffer
// then in a frame (the library's functions, contexts and words) becomes old:
// it stays alive for good, never moves, and a collection neither marks it
// nor walks it. Only the cells of it that may point at newer buffers are
// scanned, so that a collection costs what the program's own data costs.
//
// Finding those cells takes no change to any store: the old pages are made
// read-only (by the first collection, which scans them all), and the first
// write to one after a collection faults; the fault handler records the
// page as dirty and lets the write through. A collection scans the buffers
// of the dirty pages as roots; a page where it finds nothing newer is made
// read-only again (a page written again soon after waits longer each time),
// one with references to newer buffers stays open and is scanned at every
// collection. Two more kinds of old-to-new reference have no cell in a
// dirty page to show them: an old buffer replaced by a larger one (its
// node, in old cells, names the new buffer), and an old hash table whose
// parts were rebuilt; both are kept in lists that each collection marks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/memory.h"

namespace xeb::old_heap {

// One byte per page of the region: nonzero where the page holds old buffers.
#ifdef XEB_SANITIZE
extern uint8_t* const pages;  // a mapping of its own there (region::map_table)
#else
extern uint8_t pages[];
#endif
inline bool holds(Off bo) { return pages[bo >> 12] != 0; }

// Makes the buffers now in the frames old and shuts their pages. Idempotent;
// the collector must not be running.
void seal();
// Forgets the old heap, its pages opened (a test that resets memory).
void reset();

// Where a series frame's new buffers begin: past its old ones, or its start.
Off young_start(const memory::SeriesFrame* f);

// A node whose old buffer was replaced by a new one.
void remember(Node n);

// A write fault at addr: true when it fell on a shut old page, which is then
// open and dirty (async-signal-safe).
bool take_fault(const void* addr);

// The collector's part. mark: marks what the old heap may reference that is
// newer (every old buffer's cells when all is true: nodes moved in this
// collection, and every reference in old cells must be corrected). finish:
// after the sweep, shuts the scanned pages that reference nothing newer.
void mark(bool all);
void finish();

}  // namespace xeb::old_heap
