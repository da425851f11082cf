// Console output pointed at a recording console or a recording byte stream.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/console_out.h"
#include "platform/recording_console.h"

namespace xeb::test {

// Text to the console writer in its own width (Latin-1, UCS-2 or UCS-4);
// print: with a line end, as print adds one.
template <class C>
void write_units(std::basic_string_view<C> text, bool print) {
  platform::write_text(reinterpret_cast<const std::byte*>(text.data()), text.size() * sizeof(C), sizeof(C), print);
}
inline void prin(std::string_view t) { write_units(t, false); }
inline void prin(std::u16string_view t) { write_units(t, false); }
inline void prin(std::u32string_view t) { write_units(t, false); }
inline void print(std::string_view t) { write_units(t, true); }
inline void print(std::u16string_view t) { write_units(t, true); }
inline void print(std::u32string_view t) { write_units(t, true); }

struct RecordingSink {
  std::vector<size_t> writes;
  std::string bytes;
  static void write(void* self, std::span<const std::byte> b) {
    auto& s = *static_cast<RecordingSink*>(self);
    s.writes.push_back(b.size());
    s.bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  platform::ByteSink sink() { return {this, write}; }
};

class OnConsole : public ::testing::Test {
 protected:
  platform::RecordingConsole con{80, 25};
  void SetUp() override {
    platform::use_console(con.ops());
    platform::set_default_attribute(platform::attr::PLAIN);
  }
  static void show(std::string_view latin1) { prin(latin1); }
};

class Redirected : public ::testing::Test {
 protected:
  RecordingSink out;
  void SetUp() override { platform::use_stream(out.sink()); }
  static void show_bytes(std::string_view latin1, bool line_end) {
    platform::write_text(reinterpret_cast<const std::byte*>(latin1.data()), latin1.size(), 1, line_end);
  }
};

}  // namespace xeb::test
