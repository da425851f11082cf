// Change stamps: the side table of node stamps and the two counters.
#include "runtime/stamp.h"

#include <cerrno>
#include <vector>

#include <sys/mman.h>

#include "runtime/region.h"
#include "runtime/reserve.h"

namespace xeb::stamp {

uint32_t* table = nullptr;
uint32_t clock = 0;
uint32_t epoch = 0;

namespace {
size_t covered = 0;  // bytes of the region the table has a word for

std::vector<Hook>& hooks() {
  static std::vector<Hook> h;
  return h;
}
}  // namespace

size_t init(size_t most) {
  if (table) return covered;
  // One word per possible node of the region, reserved without backing:
  // only the pages beside live node frames are ever touched, about as many
  // bytes as the node frames themselves take. Where the system lacks the
  // address space, a table for half the region, and so on.
  constexpr size_t kGranule = size_t{2} << 20;
#ifdef XEB_REGION_AT
  // Asked for past the region's fixed range, which is reserved after this:
  // a system that places mappings low (as a memory checker's does) could
  // otherwise put the table across it.
  void* const hint = reinterpret_cast<void*>(region::kFixedBase + (most & ~(kGranule - 1)));
#else
  void* const hint = nullptr;
#endif
  for (size_t bytes = most & ~(kGranule - 1); bytes >= reserve::kLeastRegion; bytes = bytes / 2 & ~(kGranule - 1)) {
    void* p = mmap(hint, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      // Sparse by design: where the system gives huge pages unasked, each
      // page touched would take 2 MB.
      madvise(p, bytes, MADV_NOHUGEPAGE);
      table = static_cast<uint32_t*>(p);
      covered = bytes;
      break;
    }
    if (errno != ENOMEM) break;
  }
  return covered;
}

void prepare(Off from, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  auto lo = reinterpret_cast<uintptr_t>(table + (from >> 2)) & ~(kPage - 1);
  auto hi = reinterpret_cast<uintptr_t>(table + ((from + bytes + 3) >> 2));
  madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
  (void)from, (void)bytes;
#endif
}

void wrapped() {
  for (Hook h : hooks()) h();
}

void on_wrap(Hook h) { hooks().push_back(h); }

void code_written() { bump_bindings(); }

}  // namespace xeb::stamp
