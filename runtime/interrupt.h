// Ctrl-C (SIGINT). While the console's loop runs, the signal only raises a
// flag; a command of the console stops where the evaluation looks at it
// (every function call and loop round, parse's rules, a sort's
// comparisons, the natives that wait), as `halt` stops it, and the session
// goes on. Anywhere else (a script, the start-up, a second Ctrl-C before
// the first was taken) it ends the process with status 130, the terminal
// restored.
#pragma once
#include <atomic>

#include "runtime/upcalls.h"

namespace xeb::interrupt {

// Set by the signal handler; one relaxed load tests it.
extern std::atomic<int> pending;
inline bool is_pending() { return pending.load(std::memory_order_relaxed) != 0; }

// Whether a Ctrl-C halts the evaluation (the console's loop runs).
void set_halts(bool on);
// Clears the flag: a Ctrl-C that nothing took is not kept for the next
// command. An end request under way stays.
void clear();

// Whether one of the console's commands runs, under the catch its halt
// lands in; answers what it was. Only there does the flag halt anything:
// between commands the console's own code drops it. Turned off, it clears
// the flag, so that one that came as the command ended halts nothing later.
bool set_in_command(bool on);

// The flag met where the evaluation looks at it (after is_pending answered
// true): inside a command the evaluation halts, as `halt` makes it, a throw
// pending on the return path, and the answer is true; anywhere else the
// flag is dropped and the answer is false. An end request (defer_end) is
// no halt, which the command's own catch or try could stop: the console
// ends right there, and take() does not return.
[[gnu::cold]] bool take();

// How many halts take() has raised: a barrier that turned one into an error
// (a trace callback's) tells it from other errors by this count.
uint32_t halts_raised();
// Sets the flag again for a halt that such a barrier stopped: the next place
// that looks halts the command.
void retake();

// The SIGINT handler's work: async-signal-safe.
void on_signal();

// SIGTERM and SIGHUP while the console's loop runs: the flag is set, and
// where the evaluation looks at it, or the line being read ends, the
// console ends as `quit` ends it (its history saved), then by that signal.
// From the handler: answers false when the end cannot wait (no loop runs,
// or a second one came before the first was taken).
bool defer_end(int sig);
// The signal whose end is under way, 0 when none.
int end_signal();

constexpr int EXIT_STATUS = 130;  // 128 + SIGINT, as shells report it

}  // namespace xeb::interrupt
