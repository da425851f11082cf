// Strings to and from external text: loaders, widening, scratch conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "runtime/unicode.h"

namespace xeb::test {
namespace {

using Cps = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

// Fixture whose helpers load external text into a new string (a null target) and return the cell
// that push_string gives for the loaded node.
class Strings : public Heap {
 protected:
  // Loads UTF-8 into a new string and pushes it so that it stays rooted.
  static Cell* load_new(const Bytes& in, bool cr = false, int32_t* remaining = nullptr) {
    Node n = unicode::load_utf8(in.data(), static_cast<int32_t>(in.size()), nullptr, remaining, cr);
    return push_string(n);
  }
  // The count passed is in.size(), a number of 16-bit units rather than bytes, while the data is
  // handed over as raw bytes.
  static Cell* load16(const std::vector<uint16_t>& in, bool cr = false) {
    Node n = unicode::load_utf16le(reinterpret_cast<const uint8_t*>(in.data()),
                                   static_cast<int32_t>(in.size()), nullptr, cr);
    return push_string(n);
  }
};

// The unit is the narrowest that holds the largest code point: 0xE9 fits one byte, 0x20AC needs
// two, 0x1F600 needs four. Empty text and a lone byte order mark (EF BB BF) both give unit 1.
TEST_F(Strings, LoadUtf8PicksNarrowestUnitAndWidens) {
  struct Case {
    Bytes in;
    Cps want;
    int unit;
  };
  const Case cases[] = {
    {{}, {}, 1},
    {{'a', 'b'}, {'a', 'b'}, 1},
    {{0xC3, 0xA9}, {0xE9}, 1},
    {{'a', 0xE2, 0x82, 0xAC}, {'a', 0x20AC}, 2},
    {{0xF0, 0x9F, 0x98, 0x80, 'x'}, {0x1F600, 'x'}, 4},
    {{0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}, {0xE9, 0x20AC, 0x1F600}, 4},
    {{0xEF, 0xBB, 0xBF, 'a'}, {'a'}, 1},  // byte order mark skipped
    {{0xEF, 0xBB, 0xBF}, {}, 1},
  };
  for (const Case& c : cases) {
    Cell* s = load_new(c.in);
    EXPECT_EQ(chars(s->w2), c.want) << testing::PrintToString(c.in);
    EXPECT_EQ(unit_of(s->w2), c.unit) << testing::PrintToString(c.in);
  }
}

// Three bands of 1000 characters force two widenings mid-load, one to unit 2 at character 1000 and
// one to unit 4 at character 2000, and every earlier character must survive both copies.
TEST_F(Strings, LoadUtf8LongTextGrowsAcrossWidenings) {
  Bytes in;
  Cps want;
  for (int i = 0; i < 3000; i++) {
    // For example, i = 1500 gives 0x400 + 100 = 0x464 and i = 2500 gives 0x1F300 + 100 = 0x1F364.
    uint32_t cp = i < 1000 ? 'a' + i % 26 : i < 2000 ? 0x400 + i % 200 : 0x1F300 + i % 300;
    uint8_t buf[4];
    int n = unicode::encode_utf8(cp, buf);
    in.insert(in.end(), buf, buf + n);
    want.push_back(cp);
  }
  Cell* s = load_new(in);
  EXPECT_EQ(chars(s->w2), want);
  EXPECT_EQ(unit_of(s->w2), 4);
}

// E2 82 lacks its third byte, so the load keeps only 'a' and reports the two unread bytes in rem,
// where the caller can carry them into the next block.
TEST_F(Strings, LoadUtf8StopsAtCutSequence) {
  int32_t rem = -1;
  Cell* s = load_new({'a', 0xE2, 0x82}, false, &rem);
  EXPECT_EQ(chars(s->w2), Cps{'a'});
  EXPECT_EQ(rem, 2);
}

TEST_F(Strings, LoadUtf8LineEnds) {
  // With cr set, both CR LF and a lone CR become LF. With no remaining count asked for, a CR at
  // the very end also becomes LF rather than being held back.
  Cell* s = load_new({'a', '\r', '\n', 'b', '\r', 'c', '\r'}, true);
  EXPECT_EQ(chars(s->w2), (Cps{'a', '\n', 'b', '\n', 'c', '\n'}));
  Cell* raw = load_new({'a', '\r', '\n'}, false);
  EXPECT_EQ(chars(raw->w2), (Cps{'a', '\r', '\n'}));
  // Runs of ASCII are taken eight bytes at a time: a CR or a wider
  // character at each place of such a word still stops the run there.
  for (size_t at = 0; at < 20; at++) {
    Bytes in(20, 'x');
    in[at] = '\r';
    Cps folded(20, 'x'), kept(20, 'x');
    folded[at] = '\n';
    kept[at] = '\r';
    EXPECT_EQ(chars(load_new(in, true)->w2), folded) << at;
    EXPECT_EQ(chars(load_new(in, false)->w2), kept) << at;
    // A two-byte sequence C3 A9 replaces the CR, so the input grows to 21 bytes while the decoded
    // text stays at 20 characters, with 0xE9 at position at.
    in[at] = 0xC3;
    in.insert(in.begin() + static_cast<std::ptrdiff_t>(at) + 1, 0xA9);
    kept[at] = 0xE9;
    EXPECT_EQ(chars(load_new(in, true)->w2), kept) << at;
  }
}

// A CR that ends a block is held back (rem is 1) because an LF may open the next block. The caller
// resends it at the head of that block, and the pair then gives a single LF.
TEST_F(Strings, CrLfSplitAcrossBlocksGivesOneLineFeed) {
  const Bytes first = {'a', '\r'};
  const Bytes second = {'\r', '\n', 'b'};  // the kept-back CR, then the next block
  int32_t rem = 0;
  Cell* s = load_new(first, true, &rem);
  EXPECT_EQ(rem, 1);
  unicode::load_utf8(second.data(), 3, s, &rem, true);
  EXPECT_EQ(chars(s->w2), (Cps{'a', '\n', 'b'}));
  EXPECT_EQ(rem, 0);
}

// Loading into s appends to its buffer. Since 0x20AC needs two bytes, the existing one-byte text
// is widened first, and the node returned is s's own buffer.
TEST_F(Strings, LoadIntoAppendsAndWidensExistingText) {
  Cell* s = make_string({'x', 0xE9}, 1);
  const Bytes in = {0xE2, 0x82, 0xAC};
  int32_t rem = -1;
  Node n = unicode::load_utf8(in.data(), 3, s, &rem, false);
  EXPECT_EQ(n, s->w2);
  EXPECT_EQ(chars(s->w2), (Cps{'x', 0xE9, 0x20AC}));
  EXPECT_EQ(unit_of(s->w2), 2);
  EXPECT_EQ(rem, 0);
}

// Appends of short pieces grow the buffer geometrically: each growth copies
// the whole text, so growing to fit would make a run of appends quadratic.
TEST_F(Strings, AppendsGrowTheBufferGeometrically) {
  // 20000 appends of three bytes to one byte give 60001 bytes. Twenty growths can reach that only
  // if each growth multiplies the size; growing by a fixed step would need thousands of copies.
  Cell* s = make_string({'x'}, 1);
  const Bytes in = {'a', 'b', 'c'};
  int growths = 0;
  int32_t size = buf_of(s->w2)->size;
  for (int i = 0; i < 20000; i++) {
    unicode::load_utf8(in.data(), 3, s, nullptr, false);
    if (buf_of(s->w2)->size != size) growths++, size = buf_of(s->w2)->size;
  }
  EXPECT_EQ(buf_of(s->w2)->used(), 60001u);
  EXPECT_LE(growths, 20);
}

// At C3 41 the bad bytes are recorded from the faulting lead up to the end, which is three bytes
// here. The text already in s is kept, so only its first character is checked.
TEST_F(Strings, InvalidInputRaisesAndKeepsEarlierText) {
  Cell* s = make_string({'q'}, 1);
  const Bytes in = {'a', 0xC3, 0x41, 'b'};
  Cell* top = stack::top();
  EXPECT_EQ(raised([&] { unicode::load_utf8(in.data(), 4, s, nullptr, false); }), ERR_UTF8);
  EXPECT_EQ(g_bad_bytes, (Bytes{0xC3, 0x41, 'b'}));
  Cps got = chars(s->w2);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0], 'q');
  // Returns the data stack to its height before the raise, so the next load starts from the same
  // place.
  stack::set_top(top);
  EXPECT_EQ(raised([&] { load_new({0xF4, 0x90, 0x80, 0x80}); }), ERR_UTF8);  // above 0x10FFFF
}

TEST_F(Strings, LoadFromBytesInsideASeriesBuffer) {
  // The source lives in a buffer the collector may slide mid-load.
  Cell* bin = stack::push_new();
  Node bn = memory::alloc_bytes(64);
  *bin = Cell{T_BINARY, 0, bn, 0};
  const Bytes text = {'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z'};
  std::memcpy(buf_of(bn)->head_ptr(), text.data(), text.size());
  // Setting the tail marks the copied bytes as the binary's content.
  buf_of(bn)->tail = buf_of(bn)->head + static_cast<Off>(text.size());
  Node n = unicode::load_utf8_new(reinterpret_cast<const uint8_t*>(buf_of(bin->w2)->head_ptr()),
                                  static_cast<int32_t>(text.size()));
  Cell* s = push_string(n);
  EXPECT_EQ(chars(s->w2), (Cps{'a', 0xE9, 0x20AC, 0x1F600, 'z'}));
}

// Unlike UTF-8, an empty UTF-16 load gives unit 2. With cr set, a lone CR is dropped here rather
// than turned into LF. Every result carries SER_FROM_UTF16.
TEST_F(Strings, LoadUtf16PicksUnit) {
  struct Case {
    std::vector<uint16_t> in;
    bool cr;
    Cps want;
    int unit;
  };
  const Case cases[] = {
    {{'a', 0xE9}, false, {'a', 0xE9}, 1},
    {{'a', 0x20AC}, false, {'a', 0x20AC}, 2},
    {{0xD83D, 0xDE00, 'b'}, false, {0x1F600, 'b'}, 4},
    {{'a', '\r', '\n', 'b', '\r', 'c'}, true, {'a', '\n', 'b', 'c'}, 1},
    {{}, false, {}, 2},
  };
  for (const Case& c : cases) {
    Cell* s = load16(c.in, c.cr);
    EXPECT_EQ(chars(s->w2), c.want);
    EXPECT_EQ(unit_of(s->w2), c.unit);
    EXPECT_TRUE(buf_of(s->w2)->flags & unicode::SER_FROM_UTF16);
  }
}

// A target already at unit 2 keeps that unit even though the appended text would fit in one byte.
TEST_F(Strings, LoadUtf16IntoWiderTargetKeepsItsText) {
  Cell* s = make_string({0x20AC}, 2);
  const uint16_t in[] = {'a', 'b'};
  unicode::load_utf16le(reinterpret_cast<const uint8_t*>(in), 2, s, false);
  EXPECT_EQ(chars(s->w2), (Cps{0x20AC, 'a', 'b'}));
  EXPECT_EQ(unit_of(s->w2), 2);
}

using StringsDeath = Strings;
// A high surrogate followed by a non-surrogate, or one that ends the input, ends the process with
// exit code 0.
TEST_F(StringsDeath, UnpairedHighSurrogateEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(load16({'a', 0xD83D, 'b'}), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(load16({'a', 0xD83D}), testing::ExitedWithCode(0), "");
}

// All 256 byte values, with some repeated, must read back unchanged after widening in two steps (1
// to 2 to 4) and after widening in one step (1 to 4).
TEST_F(Strings, WideningKeepsEveryCharacter) {
  Cps cps;
  for (uint32_t i = 0; i < 300; i++) cps.push_back(i % 256);
  Cell* a = make_string(cps, 1);
  unicode::widen_1_2(buf_of(a->w2));
  EXPECT_EQ(unit_of(a->w2), 2);
  EXPECT_EQ(chars(a->w2), cps);
  unicode::widen_2_4(buf_of(a->w2));
  EXPECT_EQ(unit_of(a->w2), 4);
  EXPECT_EQ(chars(a->w2), cps);
  Cell* b = make_string(cps, 1);
  unicode::widen_1_4(buf_of(b->w2));
  EXPECT_EQ(unit_of(b->w2), 4);
  EXPECT_EQ(chars(b->w2), cps);
}

}  // namespace
}  // namespace xeb::test
