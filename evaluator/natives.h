// The native table: the built-in functions that are not actions, each an
// entry of one signature reached by its index (1-based) from native! values.
// The natives themselves are the rows of evaluator/native_list.h.
// Arguments sit on the data stack from the arguments base; the result is the
// base cell.
#pragma once
#include <cstdint>

#include "evaluator/builtin_specs.h"
#include "evaluator/native_list.h"
#include "evaluator/upcalls.h"
#include "runtime/cell.h"

namespace xeb::natives {

// check: false from the interpreter, which fetched and type-checked the
// arguments by the spec. refs: one integer per refinement in spec order, -1
// absent, else the stack position of its first argument counted from the
// base.
using Entry = void (*)(bool check, const int32_t* refs);

// Each native's index by its C++ name: Id::equal_q is equal?'s index.
enum class Id : uint32_t {
  none = 0,
#define XEB_X(id, entry, name) id,
  XEB_NATIVES(XEB_X)
#undef XEB_X
};
constexpr uint32_t index(Id id) { return static_cast<uint32_t>(id); }

#define XEB_X(id, entry, name) +1
constexpr int COUNT = 0 XEB_NATIVES(XEB_X);
#undef XEB_X

// The slot of refinement /name of a native or an action: refs[ref(Id::do_,
// "next")] is the position of /next's argument, or -1 when it is absent.
consteval int ref(Id id, std::string_view name) { return refinement_slot(kNativeDocs[index(id) - 1].spec, name); }
consteval int ref(Action a, std::string_view name) { return refinement_slot(kActionDocs[a - 1].spec, name); }


void init();  // seeds the random generator and sizes native!; once
// The entries in index order, read inline by the interpreter's calls.
extern const Entry table[COUNT];
inline Entry entry(int index) { return index >= 1 && index <= COUNT ? table[index - 1] : nullptr; }  // 1..COUNT

// The last print or prin ended its text with a line end.
bool last_lf();

// Raises what `halt` throws; the runtime's interrupt hook.
void raise_halt();

// Family entries shared with the library's routines.
void print_value(bool new_line);  // print/prin of the base cell

// The rest of an any's (all false) or all's walk of the block at code from
// pos to end, as the native walks it, the value of the expression before it
// at v: the walk's value is left at v, the data stack's top above it.
void any_all_rest(bool all, Cell* code, int32_t pos, int32_t end, Cell* v);
// The rest of a case's walk (no refinement) of the block at code from pos
// to end, the value of the condition before pos at res + 1: the walk's value
// is left at res, the data stack's top above it.
void case_rest(Cell* code, int32_t pos, int32_t end, Cell* res);
// The rest of a reduce's walk (no refinement) of the block at code from pos
// to end, the values before pos on the data stack from target + 1 to its
// top (fewer than REDUCE_CHUNK): the block made of them all is left at
// target, the top above it.
constexpr int32_t REDUCE_CHUNK = 64;
void reduce_rest(Cell* code, int32_t pos, int32_t end, Cell* target);
// remove-each's removal of the n values a round just visited from the
// walking series s (count: the cell holding n, for n above 1).
void remove_each_step(Cell* s, Cell* count, int32_t n);

}  // namespace xeb::natives
