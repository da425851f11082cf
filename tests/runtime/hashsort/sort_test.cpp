// Sorting: both sorts against the standard library, the linear paths on
// presorted input, and runs left whole when the callback raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "runtime/sort.h"

using namespace xeb;

namespace {

// Key is the first byte; the rest of a record is payload that shows the order
// of equal keys.
int32_t by_first_byte(const void* a, const void* b, int, int) {
  // Returns the difference of the two key bytes, from -255 to 255, and ignores the last two
  // arguments, so equal first bytes compare equal and a stable sort must keep those records in
  // input order.
  return int(*static_cast<const uint8_t*>(a)) - int(*static_cast<const uint8_t*>(b));
}

// Shared by every by_int call; each test resets it to 0 before a sort and reads it afterwards,
// either as the comparison cost or to tell whether the raising call was reached.
long calls = 0;
long fail_at = -1;  // the call that raises, -1 never

int32_t by_int(const void* a, const void* b, int op, int /*flags*/) {
  // Because the count is incremented first, fail_at 1 raises on the very first comparison, while
  // -1 never matches a count that starts at 0 and only grows.
  if (++calls == fail_at) throw std::runtime_error("callback raised");
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  // The result comes from comparisons rather than x - y, which could overflow on the full-range
  // random values of pattern kind 0.
  int32_t r = x < y ? -1 : x > y ? 1 : 0;
  return op == 1 ? -r : r;  // op 1: reverse, to check it passes through
}

using Sorter = void (*)(void*, int32_t, int, int, int, sort::Compare);

// Kinds 0, 3 and 7 draw from rng, so the caller's generator state decides the values; n 0 yields
// an empty vector.
std::vector<int32_t> pattern(int kind, int n, std::mt19937& rng) {
  std::vector<int32_t> v(n);
  for (int i = 0; i < n; i++) {
    switch (kind) {
      case 0: v[i] = int32_t(rng()); break;               // random
      case 1: v[i] = i; break;                             // sorted
      case 2: v[i] = n - i; break;                         // reversed
      case 3: v[i] = int32_t(rng() % 4); break;            // few distinct
      case 4: v[i] = 7; break;                             // all equal
      // For example, n 6 gives 0,1,2,3,2,1, since i below 3 keeps i and the rest take 6 - i.
      case 5: v[i] = i < n / 2 ? i : n - i; break;         // organ pipe
      case 6: v[i] = i % 37; break;                        // sawtooth
      case 7: v[i] = i < n - 20 ? i : int32_t(rng()); break;  // sorted, random tail
      case 8: v[i] = n - i; break;                         // reversed with swaps (below)
    }
  }
  // Both kinds get n/100 random swaps, so below n 100 nothing is swapped and kind 1 stays fully
  // sorted; kind 2 is never swapped.
  if (kind == 8 || kind == 1)
    for (int s = 0; s < n / 100; s++) std::swap(v[rng() % n], v[rng() % n]);
  return v;
}

}  // namespace

// With 100000 records keyed by one byte, keys repeat heavily, so a byte-for-byte match with
// std::stable_sort, payload included, shows equal keys kept their order.
TEST(Sort, StableMatchesStdStableSort) {
  std::mt19937 rng(12345);
  const int n = 100000;
  for (int width : {1, 2, 4, 16, 32}) {
    std::vector<uint8_t> data(size_t(n) * width);
    for (auto& b : data) b = uint8_t(rng());
    struct Rec { const uint8_t* p; };
    std::vector<std::vector<uint8_t>> recs(n);
    for (int i = 0; i < n; i++) recs[i].assign(data.begin() + i * width, data.begin() + (i + 1) * width);
    std::stable_sort(recs.begin(), recs.end(), [](auto& a, auto& b) { return a[0] < b[0]; });
    sort::merge_sort(data.data(), n, width, 0, 0, by_first_byte);
    for (int i = 0; i < n; i++)
      ASSERT_EQ(0, std::memcmp(recs[i].data(), data.data() + size_t(i) * width, width))
          << "width " << width << " record " << i;
  }
}

TEST(Sort, BothSortAllPatterns) {
  std::mt19937 rng(99);
  struct { const char* name; Sorter f; } sorters[] = {{"merge", sort::merge_sort}, {"quick", sort::quick_sort}};
  for (auto& s : sorters)
    for (int n : {0, 1, 2, 7, 8, 9, 100, 511, 512, 1000, 20000, 40000})
      for (int kind = 0; kind <= 8; kind++)
        for (int op : {0, 1}) {
          auto v = pattern(kind, n, rng);
          auto want = v;
          // by_int negates its result when op is 1, so the sorter must hand op through for the
          // descending order expected here.
          if (op == 0) std::sort(want.begin(), want.end());
          else std::sort(want.begin(), want.end(), std::greater<>());
          s.f(v.data(), n, 4, op, 0, by_int);
          ASSERT_EQ(want, v) << s.name << " n=" << n << " pattern " << kind << " op " << op;
        }
}

// The key is only the first byte, so the order of equal keys is not checked; the test checks that
// the keys are nondecreasing, then sorts both sides as whole records to show that none was lost or
// duplicated.
TEST(Sort, QuickSortOddAndWideElements) {
  // Width 3 goes byte by byte; width 48 are three-cell records.
  std::mt19937 rng(7);
  for (int width : {3, 48}) {
    for (int n : {8, 600, 30000}) {
      std::vector<uint8_t> data(size_t(n) * width);
      for (auto& b : data) b = uint8_t(rng());
      std::vector<std::vector<uint8_t>> recs(n);
      for (int i = 0; i < n; i++) recs[i].assign(data.begin() + i * width, data.begin() + (i + 1) * width);
      sort::quick_sort(data.data(), n, width, 0, 0, by_first_byte);
      std::vector<std::vector<uint8_t>> got(n);
      for (int i = 0; i < n; i++) got[i].assign(data.begin() + i * width, data.begin() + (i + 1) * width);
      for (int i = 1; i < n; i++) ASSERT_LE(got[i - 1][0], got[i][0]);
      std::sort(recs.begin(), recs.end());
      std::sort(got.begin(), got.end());
      ASSERT_EQ(recs, got) << "elements lost or duplicated, width " << width;
    }
  }
}

// Exactly sorted and exactly reversed inputs must cost fewer than 10000 comparisons, no more than
// one pass over the 10000 values.
TEST(Sort, PresortedInputCostsALinearScan) {
  for (Sorter f : {sort::merge_sort, sort::quick_sort})
    for (int kind : {1, 2}) {
      std::vector<int32_t> v(10000);
      for (int i = 0; i < 10000; i++) v[i] = kind == 1 ? i : 10000 - i;
      calls = 0;
      f(v.data(), 10000, 4, 0, 0, by_int);
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      EXPECT_LT(calls, 10000);
    }
}

TEST(Sort, RaisingCallbackLeavesRunWhole) {
  std::mt19937 rng(5);
  for (Sorter f : {sort::merge_sort, sort::quick_sort})
    for (int n : {30, 1000, 50000})
      for (long at : {1L, 5L, 40L, 700L, 20000L, 300000L}) {
        std::vector<int32_t> v(n);
        std::iota(v.begin(), v.end(), 0);
        std::shuffle(v.begin(), v.end(), rng);
        calls = 0;
        fail_at = at;
        bool raised = false;
        try {
          f(v.data(), n, 4, 0, 0, by_int);
        } catch (const std::runtime_error&) {
          raised = true;
        }
        // Reset before the assertions below, so later tests' by_int calls never raise.
        fail_at = -1;
        EXPECT_EQ(raised, calls >= at);
        // Once sorted, a permutation of 0..n-1 reads 0..n-1 only if the interrupted sort left
        // every value present exactly once.
        std::sort(v.begin(), v.end());
        for (int i = 0; i < n; i++) ASSERT_EQ(i, v[i]) << "n=" << n << " raised at " << at;
      }
}

TEST(Sort, SwapByWordsAndBytes) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {9, 10, 11, 12, 13, 14, 15, 16};
  // With false, all 8 bytes are exchanged, so a holds 9..16 and b holds 1..8; then, with true, the
  // 3 bytes from offset 1 are exchanged, so a[1..3] becomes 2,3,4, b[1..3] becomes 10,11,12, and
  // a[4] keeps 13.
  sort::swap(a, b, 8, false);
  EXPECT_EQ(9, a[0]);
  EXPECT_EQ(8, b[7]);
  sort::swap(a + 1, b + 1, 3, true);
  EXPECT_EQ(2, a[1]);
  EXPECT_EQ(4, a[3]);
  EXPECT_EQ(12, b[3]);
  EXPECT_EQ(13, a[4]);
}
