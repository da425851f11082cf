// Start-up: the machine set-up before anything else runs, and the big-stack
// thread the interpreter lives on.
#pragma once

#include "runtime/reserve.h"

namespace xeb::startup {

// The stack's size without a limit on the address space; under one it may
// be smaller (runtime/reserve.h).
constexpr unsigned long INTERPRETER_STACK = reserve::kFullStack;

// Resets the floating-point state, installs the fault and interrupt
// handlers, runs body on the interpreter thread under the top-level catch
// (a throw nothing catches is runtime error 95) and ends the process with
// body's status through the exit path.
[[noreturn]] void run(int argc, char** argv, int (*body)(int, char**));

#if defined(XEB_SANITIZE)
// Clears the address sanitizer's marks on the interpreter stack from just
// below the caller up to the stack's top. The sanitizer's own hook at a C++
// throw does this only while less than 64 MB of stack is in use; an error
// raised deeper (the walker's frames at the language's overflow depth) would
// leave the skipped frames' redzones marked, and the next calls to reuse that
// memory would be reported as overflows they are not.
void forget_unwound_frames();
#endif

}  // namespace xeb::startup
