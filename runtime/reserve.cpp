// The sizes start-up reserves, fitted to a limit on the address space.
#include "runtime/reserve.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace xeb::reserve {

namespace {

constexpr size_t kMB = size_t{1} << 20;
constexpr size_t kGranule = 2 * kMB;  // the region's commit granule
constexpr size_t kPage = 4096;
// The part of what a limit leaves that the rest of the process keeps: a
// quarter, within these bounds.
constexpr size_t kLeastKept = 128 * kMB;
constexpr size_t kMostKept = 1024 * kMB;

// Bytes of address space mapped now; a guess when the system does not say.
size_t mapped_now() {
  size_t pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long n = 0;
    if (std::fscanf(f, "%lu", &n) == 1) pages = n;
    std::fclose(f);
  }
  long page = sysconf(_SC_PAGESIZE);
  return pages && page > 0 ? pages * static_cast<size_t>(page) : 64 * kMB;
}

size_t left_now() {
  rlimit r{};
  if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  size_t limit = static_cast<size_t>(r.rlim_cur), used = mapped_now();
  return limit > used ? limit - used : 0;
}

}  // namespace

Sizes sizes_for(size_t left) {
  constexpr Sizes full{kFullRegion, kFullStack};
  if (left == SIZE_MAX) return full;
  size_t kept = std::clamp(left / 4, kLeastKept, kMostKept);
  if (left >= 2 * kFullRegion + kFullStack + kept) return full;
  size_t share = left > kept ? left - kept : 0;
  size_t stack = std::clamp(share / 16 / kPage * kPage, kLeastStack, kFullStack);
  size_t region = share > stack ? (share - stack) / 2 / kGranule * kGranule : 0;
  return {std::clamp(region, kLeastRegion, kFullRegion), stack};
}

Sizes sizes() {
  static const Sizes s = sizes_for(left_now());
  return s;
}

}  // namespace xeb::reserve
