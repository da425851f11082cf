// The data stack and the buffers of both stacks.
#include "runtime/stack.h"

#include <sys/mman.h>

#include <cstdint>

#include "runtime/cycle.h"
#include "runtime/exit.h"
#include "runtime/frames.h"
#include "runtime/region_kept.h"
#include "runtime/throw.h"

namespace xeb::stack {

DataStack ds;

namespace {
Buffers bufs;
XEB_KEPT_WITH_HEAP(bufs);
bool making_overflow_error = false;
}

Buffers alloc_buffers() {
  bufs.data = memory::alloc_heap_series(DATA_CELLS + DATA_RESERVE, 16, 0);
  bufs.calls = memory::alloc_heap_series(int64_t{MAX_FRAMES} * sizeof(CallFrame), 1, 0);
  return bufs;
}

Buffers buffers() { return bufs; }

void init() {
  if (!bufs.data) alloc_buffers();
  // Positions are set from the fixed counts, not from the buffers' sizes,
  // so that the limits do not depend on the allocator's rounding.
  Cell* d = reinterpret_cast<Cell*>(buf_of(bufs.data)->data());
  ds = DataStack{d, d, d, d + DATA_CELLS};
  auto* f = reinterpret_cast<CallFrame*>(buf_of(bufs.calls)->data());
  cs = CallStack{f, f, f + MAX_FRAMES, nullptr};
  pending_throw = ThrowCode::none;
  making_overflow_error = false;
  cycles::reset();
}

[[noreturn]] void data_overflow() {
  if (making_overflow_error) runtime_error(19);  // the error machinery itself ran out
  making_overflow_error = true;
  ds.end = ds.bottom + DATA_CELLS + DATA_RESERVE;
  // Only the failed push is undone: the cells below belong to frames that
  // outlive the error (a try just below), so the error is made above them.
  ds.top--;
  cycles::reset();
  raise_internal(InternalError::stack_overflow);
}

void overflow_error_made() { making_overflow_error = false; }

void close_reserve() {
  if (!making_overflow_error && ds.top < ds.bottom + DATA_CELLS) ds.end = ds.bottom + DATA_CELLS;
}

void clear_above_top() {
  // Only the cells near the top are written unset!; the pages wholly past
  // kSlack above it go back to the system and read as zero cells, which
  // hold no reference either, as they did before the first collection.
  // Writing all 21,000 cells at each collection kept the whole stack (330
  // KB) resident in every program that collects once, however shallow.
  constexpr uintptr_t kPage = 4096, kSlack = 8 * kPage;
  Cell* const end = ds.bottom + DATA_CELLS + DATA_RESERVE;
  const auto first = reinterpret_cast<uintptr_t>(ds.bottom);
  const uintptr_t drop = (reinterpret_cast<uintptr_t>(ds.top) + kSlack + kPage - 1) & ~(kPage - 1);
  const uintptr_t drop_end = reinterpret_cast<uintptr_t>(end) & ~(kPage - 1);
  // The first cell that begins at or past address a.
  auto cell_from = [&](uintptr_t a) { return ds.bottom + (a - first + sizeof(Cell) - 1) / sizeof(Cell); };
  Cell* c = ds.top;
  if (drop < drop_end) {
    // A cell across either bound has its header on the lower page: one
    // across drop is written below, one across drop_end reads zero.
    for (Cell* e = cell_from(drop); c < e; c++) c->header = T_UNSET;
    madvise(reinterpret_cast<void*>(drop), drop_end - drop, MADV_DONTNEED);
    c = cell_from(drop_end);
  }
  for (; c < end; c++) c->header = T_UNSET;
}

}  // namespace xeb::stack
