// The datatypes' upcalls: every call this layer makes into a layer above it
// (lexer, evaluator, library, GUI), each a function pointer that layer sets
// at start-up. Each says what the datatypes do while it is null.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/cell.h"
#include "runtime/memory.h"

// --- Set by the lexer -----------------------------------------------------------

namespace xeb::block {
// Scans a string! into a block (to block! of a string). Null: that
// conversion raises not-done.
extern void (*scan_hook)(const Cell* str, Cell* out);
}  // namespace xeb::block

namespace xeb::word {
// The loader of one value from text.
extern void (*load_value_hook)(const Cell* str, Cell* out);
// The type scan of a spelling; null: every spelling is a word!.
extern int (*scan_type_hook)(std::string_view utf8);
}  // namespace xeb::word

// --- Set by the evaluator -------------------------------------------------------

namespace xeb::object {
// Evaluates a spec block in the object's context. Null: set-words are
// assigned from the values that directly follow them.
extern void (*eval_block_hook)(Cell* block);
// Calls a hook function with its arguments already pushed after a function
// frame.
extern void (*eval_function_hook)(Cell* fn, Node ctx, int32_t name_sym, int trace_mask);
}  // namespace xeb::object

namespace xeb::error {
// The interpreter's current-code cell (the block being evaluated, its head
// at the expression under way): every new error copies it into `near`.
// Null, or a cell that holds no block: `near` stays none.
extern const Cell* (*current_code_hook)();
}  // namespace xeb::error

namespace xeb::native {
// A built-in shows a spec with its descriptions, built from text the first
// time something reads it. The words of the spec are the same before and
// after, so that readers of the words alone need not ask. May allocate.
extern void (*show_spec_hook)(const Cell* f);
// A built-in made from its maker's own spec (make native!, a decoded value)
// runs code that reads its frame as the built-in's spec lays it out. The
// hook gives a made value whose spec lays it out otherwise the built-in's
// own call layout. May allocate.
extern void (*own_frame_hook)(Cell* made);
}  // namespace xeb::native

namespace xeb::integer {
// The random generator, for the random actions of the scalar types.
struct RandomHooks {
  void (*seed)(uint32_t seed) = nullptr;
  int32_t (*next)() = nullptr;         // 0 .. 2147483647
  int32_t (*secure_next)() = nullptr;  // 31 bits from the secure source
  int32_t (*int_range)(bool secure, int32_t n) = nullptr;  // 1..n, n..-1, 0
};
extern RandomHooks random_hooks;
}  // namespace xeb::integer

namespace xeb::series {
// The same generator for the series: a number in 1..n, and reseeding.
extern int32_t (*random_range)(int32_t n, bool secure);
extern void (*random_seed)(uint32_t seed);
}  // namespace xeb::series

// --- Set by the library ---------------------------------------------------------

namespace xeb::port {
// Calls a function! with arguments for its first slots; answers the result
// on the data stack top, or null with a non-local exit pending. kind: the
// tracing kind of a runtime callback (32 for an actor's function), 0 for
// another call.
extern Cell* (*call_hook)(const Cell* name, const Cell* fn, std::span<const Cell> args, uint32_t kind);
}  // namespace xeb::port

namespace xeb::series {
// Calls a sort/compare function with two values (read before anything
// allocates: they may lie in the series being sorted); the library's bridge
// marks the <compare-callback> frame and settles pending exits at that
// boundary. Answers the function's result, pushed on the data stack (the
// caller restores the top). Null: sort/compare with a function raises
// not-done.
extern Cell* (*compare_call)(Cell* func, Cell* a, Cell* b);
// The same call made in one step by the function's compiled form, the
// answer in *out (nothing pushed), or a pending exit as compare_call leaves
// it (*out none); false, having done nothing, when it does not take the
// call. Null: none.
extern bool (*compare_again)(const Cell* func, const Cell* a, const Cell* b, Cell* out);
// The function's answer for a and b: through compare_again when it takes
// the call (into *tmp), else compare_call's, pushed. The caller looks for a
// pending exit after either.
inline const Cell* compare_answer(Cell* func, Cell* a, Cell* b, Cell* tmp) {
  if (compare_again && compare_again(func, a, b, tmp)) [[likely]] return tmp;
  return compare_call(func, a, b);
}
// The sort by a function under way (0: none), a number each such sort
// takes afresh for as long as it runs: between two of its calls of the
// function only the sort's own C++ runs, which runs no code, so the bridge
// may lean on what the last call found while no call between ran code.
extern uint32_t compare_sort;
struct CompareSort {
  uint32_t saved;
  CompareSort();
  ~CompareSort() { compare_sort = saved; }
  CompareSort(const CompareSort&) = delete;
  CompareSort& operator=(const CompareSort&) = delete;
};
}  // namespace xeb::series

// --- Set by the GUI -------------------------------------------------------------

namespace xeb::image {
// The capture of a face into an image: false when the value is no face;
// else the capture is written into out, none when nothing was captured.
extern bool (*face_capture)(const Cell* value, Cell* out);
}  // namespace xeb::image
