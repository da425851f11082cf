// The switches' reader: a variable set to "" or "0" sets nothing, and
// XEB_REFERENCE sets every switch of a second path (not the snapshot's).
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/switches.h"

namespace xeb::test {
namespace {

constexpr const char* kNames[] = {"XEB_REFERENCE",       "XEB_NO_COMPILED",   "XEB_NO_INLINE_INFIX",
                                  "XEB_NO_FIELD_HINTS",  "XEB_NO_AHEAD",      "XEB_NO_FAST_TEXT",
                                  "XEB_NO_HASH_MEMO",    "XEB_NO_FAST_COMPARE", "XEB_NO_FAST_ALLOC",
                                  "XEB_NO_SNAPSHOT"};

// Each switch by its variable's place in kNames.
std::vector<bool> flags(const switches::Switches& s) {
  return {s.reference,    s.no_compiled,  s.no_inline_infix, s.no_field_hints, s.no_ahead,
          s.no_fast_text, s.no_hash_memo, s.no_fast_compare, s.no_fast_alloc,  s.no_snapshot};
}

void clear() {
  for (const char* n : kNames) unsetenv(n);
}

TEST(Switches, EachVariableSetsItsOwnSwitch) {
  for (size_t i = 1; i < std::size(kNames); i++) {
    clear();
    setenv(kNames[i], "1", 1);
    std::vector<bool> f = flags(switches::read());
    for (size_t j = 0; j < f.size(); j++) {
      // Without compiled forms the field hints go too.
      bool want = j == i || (i == 1 && j == 3);
      EXPECT_EQ(f[j], want) << kNames[i] << " and " << kNames[j];
    }
    setenv(kNames[i], "0", 1);
    for (bool x : flags(switches::read())) EXPECT_FALSE(x) << kNames[i] << "=0";
    setenv(kNames[i], "", 1);
    for (bool x : flags(switches::read())) EXPECT_FALSE(x) << kNames[i] << " empty";
  }
  clear();
}

TEST(Switches, ReferenceSetsEverySecondPathsSwitch) {
  clear();
  setenv("XEB_REFERENCE", "1", 1);
  std::vector<bool> f = flags(switches::read());
  for (size_t j = 0; j + 1 < f.size(); j++) EXPECT_TRUE(f[j]) << kNames[j];
  EXPECT_FALSE(f.back()) << "the heap image is no second path of the evaluator";
  clear();
}

}  // namespace
}  // namespace xeb::test
