// The console writer's batching and line ends (LF alone, as on Linux), and redirected output as
// UTF-8 with escapes left untouched.
#include <string>
#include <vector>

#include "tests/platform/console_fixture.h"

namespace xeb::test {
namespace {

using Sizes = std::vector<size_t>;

TEST_F(OnConsole, LongTextIsWrittenInChunksOf510Units) {
  const std::string text(600, 'a');
  print(text);
  // print adds a line end, so 600 characters become 601 units: one full chunk of 510, then the
  // remaining 91.
  EXPECT_EQ(con.writes, (Sizes{510, 91}));
  EXPECT_EQ(con.text.substr(598), u"aa\n");
}

TEST_F(OnConsole, FourByteTextIsWrittenOneCodePointAtATime) {
  print(std::u32string_view(U"a\U0001F600"));
  // The emoji takes two UTF-16 units, written together as one pair, and the line end follows in a
  // write of its own.
  EXPECT_EQ(con.writes, (Sizes{1, 2, 1}));
  EXPECT_EQ(con.text, u"a\U0001F600\n");  // the pair, then a lone LF
}

TEST_F(Redirected, TextBecomesUtf8AndKeepsItsEscapes) {
  show_bytes("A\x1b[31mB", false);
  EXPECT_EQ(out.bytes, "A\x1b[31mB");
  out.bytes.clear();
  show_bytes("\xE9", true);
  // The Latin-1 byte for é becomes its two-byte UTF-8 form, followed by the line end.
  EXPECT_EQ(out.bytes, "\xC3\xA9\n");
  out.bytes.clear();
  print(std::u16string_view(u"\u20AC"));
  print(std::u32string_view(U"\U0001F600"));
  EXPECT_EQ(out.bytes, "\xE2\x82\xAC\n\xF0\x9F\x98\x80\n");
}

TEST_F(Redirected, BufferIsWrittenWhenMoreThan1020BytesArePending) {
  const std::u32string text(300, U'\U0001F600');
  prin(text);
  // 256 emoji make 1024 bytes, the first total above 1020, so that much is written; the remaining
  // 44 emoji give 176 bytes.
  EXPECT_EQ(out.writes, (Sizes{1024, 176}));
  EXPECT_EQ(out.bytes.size(), 1200u);
}

std::string hooked;
void observe(const void* buf, size_t len, int flag) {
  EXPECT_EQ(flag, 0);
  hooked.append(static_cast<const char*>(buf), len);
}

TEST_F(Redirected, MessagesReachTheOutputObserver) {
  platform::set_output_observer(observe);
  hooked.clear();
  platform::print_message("00C0FFEE \xE9");
  platform::set_output_observer(nullptr);
  EXPECT_EQ(out.bytes, "00C0FFEE \xC3\xA9");
  // The observer receives the message before UTF-8 conversion, so it sees the single Latin-1 byte
  // while the stream gets two.
  EXPECT_EQ(hooked, "00C0FFEE \xE9");
}

}  // namespace
}  // namespace xeb::test
