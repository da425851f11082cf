// The word family: word!, set-word!, lit-word!, get-word!, refinement! (and
// issue!, which shares the cell). Cell: [type, context node, symbol id, slot
// index or -1].
#pragma once
#include <cstdint>
#include <string_view>

#include "datatypes/actions.h"
#include "datatypes/upcalls.h"
#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/shapes.h"

namespace xeb {

inline bool any_word(TypeId t) { return t >= T_WORD && t <= T_REFINEMENT; }
inline bool any_word_or_issue(TypeId t) { return t >= T_WORD && t <= T_ISSUE; }
// word_symbol, word_index, word_context, set_word_context: runtime/shapes.h.

namespace word {

void init();
// Hash-table key hash of any word or issue!: spellings of one name alike.
uint32_t hash(const Cell* w, bool case_sensitive);  // registers word!, then the other four of the family

// A word bound in the global context; while the load-copy flag is set the
// answer is a copy kept in the root block, else valid until the next
// allocation.
Cell* load(std::string_view name);
Cell* make_at(int32_t sym, Cell* cell);
Cell* push_symbol(int32_t sym);
Cell* get(Cell* word);                        // pushes its value
Cell* push_string(const Cell* word);
int scan_type(const Cell* word);

// Action slots, shared with issue!.
act::Make make;
act::Form form;
act::Mold mold;
act::Compare compare;

}  // namespace word

namespace refinement {
Cell* load(std::string_view name);
}  // namespace refinement

}  // namespace xeb
