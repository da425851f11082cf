// The runtime's upcalls: every call this layer makes into the value model
// above it (raising language errors, comparing and naming values), each a
// function pointer the datatypes set at start-up. Each says what the
// runtime does while it is null.
#pragma once
#include <cstdint>
#include <span>

#include "runtime/cell.h"

namespace xeb {

enum class InternalError;           // runtime/exit.h
enum class ThrowError : uint32_t;   // runtime/throw.h

// --- Raising language errors (the error module) ---------------------------------

// Raises an internal error as a language error. Null: an internal error
// ends the process as a runtime error (19 for the depth limits, 94
// otherwise).
extern void (*raise_internal_hook)(InternalError);

struct ErrorHooks {
  // Raises the throw-category error (through the error raiser, hence
  // throw_error). arg is the thrown value for throw_value, else null. Never
  // returns. Null: runtime error 95.
  void (*raise_throw)(ThrowError id, const Cell* arg);
  // Fills the error's where and stack fields before unwinding; the call
  // stack is still as it was at the failure (stack::caller_word,
  // stack::record_error_position).
  void (*annotate)(Cell* error);
  // Prints an error nothing catches (the native print of its form). It sits
  // in the result slot at the data-stack bottom.
  void (*print_uncaught)(Cell* error);
};
extern ErrorHooks error_hooks;

namespace unicode {
// None of them returns; null, the process ends with runtime error 99. The
// byte span is a copy on the C++ stack, never series data.
struct ErrorHooks {
  void (*invalid_utf8)(std::span<const uint8_t> bytes);  // access invalid-utf8, a binary! of the bytes
  void (*invalid_char)(int64_t cp);                      // script invalid-char, an integer!
  void (*invalid_part)(const Cell* part);                // script invalid-refine-arg, word part
};
extern ErrorHooks error_hooks;
}  // namespace unicode

namespace sort {
// Raises script error too-long: the merge buffer would exceed the 32-bit
// layout. Null: the process ends.
extern void (*raise_too_long)();
}  // namespace sort

// --- The value model --------------------------------------------------------------

namespace hashtable {
// Null never: until the datatypes set them, simple defaults serve (integers,
// chars, words by symbol id, strings and symbols by their text).
extern int (*compare)(const Cell* a, const Cell* b, int op);  // -1, 0, 1, or -2
extern int32_t (*resolve_symbol)(int32_t id);                  // canonical id of a spelling
extern void (*normalize_map_key)(Cell* key);                   // map keys as stored
}  // namespace hashtable

namespace unicode {
// Told of every string to_case_string changed whose buffer carries a flag
// of case_change_flags (value, upper, head index, count), so an owning
// object hears of the change; both set by the ownership module. The test is
// inline: a string nobody owns, the common case, costs no call.
extern void (*case_change_hook)(const Cell* v, bool upper, int32_t index, int32_t count);
extern uint32_t case_change_flags;
}  // namespace unicode

// --- The console --------------------------------------------------------------

namespace interrupt {
// Called by defer_end so that a wait for input returns (async-signal-safe);
// the console sets the terminal's. Null: nothing is woken.
void set_wake(void (*fn)());
// Raises the halt that take() makes of a pending flag: a throw pending on
// the return path, as `halt` throws; set by the evaluator.
void set_halt(void (*fn)());
// Ends the console for a deferred end request (SIGTERM, SIGHUP) where the
// evaluation meets it: the console's configuration saved, then the process
// ends by that signal. Never returns; set by the console.
void set_end(void (*fn)());
}  // namespace interrupt

}  // namespace xeb
