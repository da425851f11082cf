// The switches that turn the second paths off: each faster way to a result
// that the plain evaluator (eval_value, eval_call, fetch_args, walk_path)
// also gives has a switch, so that a program can be run both ways and the
// runs compared. They are read from the environment here and nowhere else;
// a variable set to anything but "" or "0" sets its switch.
// XEB_REFERENCE sets every one of them but XEB_NO_SNAPSHOT, and turns off
// the evaluator's own short paths too.
#pragma once

namespace xeb::switches {

struct Switches {
  bool reference;         // XEB_REFERENCE
  bool no_compiled;        // XEB_NO_COMPILED: compiled forms
  bool no_inline_infix;   // XEB_NO_INLINE_INFIX: operators computed in place
  bool no_field_hints;    // XEB_NO_FIELD_HINTS (or XEB_NO_COMPILED): object field hints
  bool no_ahead;          // XEB_NO_AHEAD: a sort by a function reading ahead
  bool no_fast_text;      // XEB_NO_FAST_TEXT: the one-pass text routines
  bool no_hash_memo;      // XEB_NO_HASH_MEMO: a put's hash taken from the last select
  bool no_fast_compare;   // XEB_NO_FAST_COMPARE: one-byte texts compared a word at a time
  bool no_fast_alloc;     // XEB_NO_FAST_ALLOC: the allocator's short paths
  bool no_shared_methods; // XEB_NO_SHARED_METHODS: objects made from a prototype share its methods
  bool no_shared_words;   // XEB_NO_SHARED_WORDS: objects made from a prototype share its word list
  bool no_snapshot;       // XEB_NO_SNAPSHOT: start from the library's sources, not the heap image
};

// The environment's switches as they are now. Start-up reads the snapshot
// switch through this (a test sets it in a forked child).
Switches read();
// The switches as read at the first call, for the rest of the process: the
// modules copy theirs into constants at start-up.
const Switches& get();

// XEB_REFERENCE, tested on the evaluator's hot paths: one constant, set
// before main.
extern const bool reference;

}  // namespace xeb::switches
