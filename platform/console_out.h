// Console output: the lowest layer of the system's text output. At start-up
// it decides once whether standard output is a terminal or a redirected
// stream. On a terminal, text goes through the escape interpreter to the
// console operations; redirected, it is written as UTF-8 with escapes left as
// text. Text arrives in the three widths strings are stored in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/console_ops.h"
#include "platform/upcalls.h"

namespace xeb::platform {

// Where redirected bytes go; standard output unless a test says otherwise.
struct ByteSink {
  void* self = nullptr;
  void (*write)(void* self, std::span<const std::byte> bytes) = nullptr;
};

void init_console_output();     // terminal or redirected, fixed from then on

// Points the writers at another console or stream (tests, embedding).
void use_console(const ConsoleOps& ops);
void use_stream(const ByteSink& sink);
void set_default_attribute(uint16_t a);

// The writer: text in units of 1 (Latin-1), 2 (UCS-2) or 4 bytes, bytes
// long (a multiple of unit); line_end adds a line end.
void write_text(const std::byte* text, size_t bytes, int unit, bool line_end);

// The runtime's message printer writes Latin-1 text through this; each piece
// then goes to the output observer (upcalls.h).
void print_message(std::string_view text);
char16_t put_wide_char(char16_t c);  // one unit, unbuffered

// The column the terminal's cursor is in, as counted from what was written
// here (0 when the output is not a terminal); the line editor starts its
// prompt there, and tells where it left the cursor.
int terminal_column();
void set_terminal_column(int col);

}  // namespace xeb::platform
