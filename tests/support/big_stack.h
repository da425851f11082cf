// Runs code on a thread with the interpreter's own stack, as the program
// runs its code: cases that recurse until the language's limits stop them
// must meet those limits before the end of the C++ stack, in every build
// (a sanitizer build's frames are large).
#pragma once
#include <pthread.h>

#include <functional>

#include "runtime/startup.h"

namespace xeb::test {

// Runs body to its end on a thread of a C++ stack of bytes; answers false,
// having run nothing, when no thread could be made.
inline bool run_on_stack(size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t t;
  auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  bool made = pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&body)) == 0;
  pthread_attr_destroy(&attr);
  if (made) pthread_join(t, nullptr);
  return made;
}

// Runs body to its end on a thread with the interpreter's own stack.
inline bool run_on_big_stack(const std::function<void()>& body) { return run_on_stack(startup::INTERPRETER_STACK, body); }

}  // namespace xeb::test
