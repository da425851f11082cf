/*
 * Reads the switches from environment variables. read builds a fresh Switches on each call, get
 * keeps the first result in a function-local static, and reference copies one field of that result
 * during static initialization.
 */
#include "runtime/switches.h"

#include <cstdlib>
#include <cstring>

namespace xeb::switches {

namespace {

// Any value other than a missing variable, "" or exactly "0" counts as set, so "00" and "false"
// both set the switch.
bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

Switches read() {
  Switches s{};
  s.reference = set("XEB_REFERENCE");
  const bool all = s.reference;
  s.no_compiled = all || set("XEB_NO_COMPILED");
  s.no_inline_infix = all || set("XEB_NO_INLINE_INFIX");
  // Field hints follow no_compiled, so XEB_REFERENCE reaches them through it.
  s.no_field_hints = s.no_compiled || set("XEB_NO_FIELD_HINTS");
  s.no_ahead = all || set("XEB_NO_AHEAD");
  s.no_fast_text = all || set("XEB_NO_FAST_TEXT");
  s.no_hash_memo = all || set("XEB_NO_HASH_MEMO");
  s.no_fast_compare = all || set("XEB_NO_FAST_COMPARE");
  s.no_fast_alloc = all || set("XEB_NO_FAST_ALLOC");
  s.no_shared_methods = all || set("XEB_NO_SHARED_METHODS");
  s.no_shared_words = all || set("XEB_NO_SHARED_WORDS");
  s.no_snapshot = set("XEB_NO_SNAPSHOT");
  return s;
}

const Switches& get() {
  // Initialized once, at the first call; later changes to the environment are not seen.
  static const Switches s = read();
  return s;
}

const bool reference = get().reference;

}  // namespace xeb::switches
