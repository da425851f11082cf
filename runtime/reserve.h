// What start-up reserves of the address space: the managed region, the
// stamp table beside it (as large as the region) and the interpreter's
// stack. Without a limit on the address space they take their whole sizes,
// 8.5 GB together, all of it reserved without backing. A limit (RLIMIT_AS,
// `ulimit -v`) counts reserved space as used: under one that leaves too
// little, they share what it leaves, less a part kept for the rest of the
// process (its libraries, malloc, the threads of the libraries it loads).
#pragma once
#include <cstddef>

namespace xeb::reserve {

constexpr size_t kFullRegion = size_t{1} << 32;
constexpr size_t kFullStack = size_t{256} << 20;  // the language's own limits always trigger first
constexpr size_t kLeastRegion = size_t{32} << 20;
// The deepest recursion the language's limits allow takes some 6 MB of
// native stack in an optimised build: the least keeps a wide margin.
constexpr size_t kLeastStack = size_t{32} << 20;

struct Sizes {
  size_t region;  // a multiple of 2 MB, at most kFullRegion
  size_t stack;   // a multiple of the page, at most kFullStack
};

// Decided at the first call, from the limit and what the process has
// mapped then; the same answer after.
Sizes sizes();

// The sizes for a process that may map left bytes more (SIZE_MAX: no limit).
Sizes sizes_for(size_t left);

}  // namespace xeb::reserve
