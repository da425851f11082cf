// Ctrl-C: a flag while evaluations may be halted, else the end.
#include "runtime/interrupt.h"

#include "runtime/exit.h"

namespace xeb::interrupt {

std::atomic<int> pending{0};

namespace {
std::atomic<bool> halts{false};
std::atomic<int> ending{0};
void (*wake)() = nullptr;
void (*halt)() = nullptr;
void (*end)() = nullptr;
bool in_command = false;
bool ending_now = false;  // the end runs: what it evaluates halts nowhere
uint32_t raised = 0;
}

bool defer_end(int sig) {
  if (!halts.load(std::memory_order_relaxed)) return false;
  int none = 0;
  if (!ending.compare_exchange_strong(none, sig, std::memory_order_relaxed)) return false;
  pending.store(1, std::memory_order_relaxed);
  if (wake) wake();
  return true;
}

int end_signal() { return ending.load(std::memory_order_relaxed); }

void set_wake(void (*fn)()) { wake = fn; }

void set_halt(void (*fn)()) { halt = fn; }

void set_end(void (*fn)()) { end = fn; }

void set_halts(bool on) { halts.store(on, std::memory_order_relaxed); }

void clear() {
  // An end request keeps the flag up until the evaluation meets it: a loop
  // of the command's own (an `ask` the closed terminal answers at once)
  // must not run on.
  if (ending.load(std::memory_order_relaxed) && !ending_now) return;
  pending.store(0, std::memory_order_relaxed);
}

bool set_in_command(bool on) {
  bool was = in_command;
  in_command = on;
  if (!on) clear();
  return was;
}

[[gnu::cold]] bool take() {
  const int sig = ending.load(std::memory_order_relaxed);
  if (sig && !ending_now) {
    ending_now = true;
    clear();
    if (end) end();
    die_of_signal(sig);
  }
  clear();
  if (ending_now) return false;
  if (!in_command || !halt) return false;
  raised++;
  halt();
  return true;
}

uint32_t halts_raised() { return raised; }

void retake() { pending.store(1, std::memory_order_relaxed); }

void on_signal() {
  // A second Ctrl-C while the first waits: the evaluation is somewhere that
  // does not look (a long native), so the user asks for the way out.
  if (halts.load(std::memory_order_relaxed) && pending.exchange(1, std::memory_order_relaxed) == 0) return;
  exit_on_signal(EXIT_STATUS);
}

}  // namespace xeb::interrupt
