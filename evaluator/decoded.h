// Decoded blocks: a block that runs again is decoded once into a form of
// its expressions, kept beside the block and checked by its change stamp in
// one load. Each expression's form knows where it starts and ends, which
// values are literals, which words are plain values, which are calls (the
// callee's arity and argument summary) and which operators chain after a
// value; its steps run on the walker's own frames, data stack and code
// record, so errors, `where`, the stack line and trace events are the
// walker's.
//
// A form holds while the block's stamp and the binding epoch are the ones
// seen when it was decoded: every word of a heap context it resolved (to a
// callable, an operator or a plain value) still resolves so. A word of a
// function's context has no epoch: its value is read and its type checked
// at each use. Plain words are always read afresh. Any surprise (a word of
// another shape, a block edited, words rebound meanwhile, tracing on, a
// position the form does not know) makes the walker evaluate from that
// position: the rest of an argument list, of an operator chain or the
// expression itself. At the next expression's start the form takes over
// again if it knows the position and still holds; a form that no longer
// holds is decoded afresh at the block's next run, and a block that changes
// between most of its runs is left to the walker.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace xeb::interpreter::decoded {

// XEB_NO_DECODED (set, not 0): every block runs in the walker, with no
// decoded form of blocks or function bodies.
extern const bool switched_off;

struct Form;

// The decoded form of the block whose cell lies at code (a data-stack
// cell), built the second time it runs; null while it is not worth one or
// the switch is set. Only while not tracing.
Form* find(const Cell* code);

// One expression of the block at pos (before end), from the form, its value
// pushed: the walker's eval_step. Answers the position after it, or -1
// (nothing has happened then) when the form holds no expression at pos or
// the block changed since it was decoded.
int32_t step(Form* f, Cell* code, int32_t pos, int32_t end);

// A block's run that holds a form keeps every form given up meanwhile
// allocated until it ends (its next step finds the stamp changed).
extern uint32_t holding;
void release_retired();
struct Hold {
  Hold() { holding++; }
  ~Hold() {
    if (--holding == 0) release_retired();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Expressions run from a form (hits) and by the walker in a block that has
// none or where its form did not serve (misses).
extern uint64_t hits, misses;

}  // namespace xeb::interpreter::decoded
