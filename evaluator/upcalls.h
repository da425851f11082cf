// The evaluator's upcalls: every call this layer makes into the layers
// above it (the console and the GUI), each a function pointer those set at
// start-up. Each says what the evaluator does while it is null.
#pragma once

namespace xeb::natives {

// Set by the GUI back-end: `wait` runs one pass of its event loop after
// sleeping, so a shown window keeps answering while a script waits. Null:
// `wait` only sleeps.
extern bool (*wait_poll_hook)();

}  // namespace xeb::natives
