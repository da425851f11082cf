// The word family: runtime access to words and their values, and the action
// slots of word!, set-word!, lit-word!, get-word! and refinement!.
#include "datatypes/logic.h"
#include "datatypes/word.h"

#include <string>

#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/dispatch.h"
#include "datatypes/error.h"
#include "datatypes/init.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "runtime/hashtable.h"
#include "runtime/frames.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace xeb {

namespace word {

// Both hooks start null: without load_value_hook, load_word always fires invalid_chars, and
// without scan_type_hook, scan_type reports every name as T_WORD.
void (*load_value_hook)(const Cell* str, Cell* out) = nullptr;
int (*scan_type_hook)(std::string_view utf8) = nullptr;

namespace {

// Returns the part value that actions::emit hands back, so callers can chain emits.
int emit_name(Cell* buffer, int32_t sym, int part) {
  std::string name(symbol::name(sym));  // the name may move while appending
  return actions::emit(buffer, name, part);
}

// Writes mark before the name unless after is set, so a lit-word named x molds as 'x and a
// set-word as x:.
int mold_prefixed(Cell* value, Cell* buffer, int part, const char* mark, bool after) {
  if (!after) part = actions::emit(buffer, mark, part);
  part = emit_name(buffer, word_symbol(value), part);
  if (after) part = actions::emit(buffer, mark, part);
  return part;
}

// The four mold slots use only value, buffer and part; get-word and set-word share ":" and differ
// only in where it goes.
int lit_mold(Cell* v, Cell* b, int, int, int, Cell*, int part, int) { return mold_prefixed(v, b, part, "'", false); }
int get_mold(Cell* v, Cell* b, int, int, int, Cell*, int part, int) { return mold_prefixed(v, b, part, ":", false); }
int ref_mold(Cell* v, Cell* b, int, int, int, Cell*, int part, int) { return mold_prefixed(v, b, part, "/", false); }
int set_mold(Cell* v, Cell* b, int, int, int, Cell*, int part, int) { return mold_prefixed(v, b, part, ":", true); }

// Works in place on the value at the stack base: a negative slot index (the -1 of an unbound word)
// gives none, else the 1-based index, so slot 0 answers 1.
void index_q() {
  Cell* v = stack::base();
  int32_t i = word_index(v);
  if (i < 0) *v = Cell{T_NONE, 0, 0, 0};
  else *v = Cell{T_INTEGER, 0, static_cast<uint32_t>(i + 1), 0};
}

// Pushes the target datatype and the spec as the error's arguments; fire does not return.
[[noreturn]] void bad_to(Cell* spec, int type) {
  Cell* t = datatype::push(type);
  Cell* s = stack::push(spec);
  fire(Err::bad_to_arg, t, s);
}

// Loads one value from the string on the data stack into result.
void load_word(Cell* result, Cell* str) {
  // Starts unset so that a missing hook, or a loaded value outside the word family and issue!,
  // fails the type check and fires invalid_chars.
  Cell loaded{T_UNSET, 0, 0, 0};
  if (load_value_hook) load_value_hook(str, &loaded);
  if (!any_word_or_issue(type_of(&loaded))) fire(Err::invalid_chars);
  *result = loaded;
}

// Word 1 is the context the word is bound to, or 0.
constexpr collector::Layout layout{collector::Holds::cells, collector::Holds::nothing, collector::Holds::nothing};

// Each child gets word!'s hash and layout, takes make, to, form and compare from word!, and has
// its own mold; only the three with with_index also take index?.
void register_child(TypeId id, const char* name, act::Mold* mold_slot, bool with_index) {
  datatype::Registration r{id, T_WORD, name};
  r.hashes(&hash);
  r.marks(layout);
  r.inherit({A_MAKE, A_TO, A_FORM, A_COMPARE});
  r.set<A_MOLD>(mold_slot);
  if (with_index) r.inherit({A_INDEX_Q});
  datatype::register_type(r);
}

}  // namespace

// The case_sensitive flag is ignored, so both modes give the same hash for one word.
uint32_t hash(const Cell* w, bool) {
  return hashtable::hash_pointer(static_cast<uint32_t>(hashtable::resolve_symbol(word_symbol(w))));
}

// word! is registered before the four children that inherit its slots; to! uses the same make
// function.
void init() {
  datatype::Registration r{T_WORD, T_SYMBOL, "word!"};
  r.hashes(&hash);
  r.marks(layout);
  r.set<A_MAKE>(&make).set<A_TO>(&make).set<A_FORM>(&form).set<A_MOLD>(&mold).set<A_COMPARE>(&compare)
      .set<A_INDEX_Q>(&index_q);
  datatype::register_type(r);
  register_child(T_LIT_WORD, "lit-word!", &lit_mold, true);
  register_child(T_SET_WORD, "set-word!", &set_mold, true);
  register_child(T_GET_WORD, "get-word!", &get_mold, true);
  register_child(T_REFINEMENT, "refinement!", &ref_mold, false);
}

// If the global slot's word carries another symbol for the name, the root copy gets the symbol
// that was asked for, keeping that spelling; without load_copy the slot pointer itself is
// returned.
Cell* load(std::string_view name) {
  int32_t sym = symbol::make(name);
  Cell* w = context::add_global(sym, true, true);
  if (datatypes::load_copy) {
    Cell copy = *w;
    if (word_symbol(w) != sym) copy.w2 = static_cast<uint32_t>(sym);
    return datatypes::root_append(copy);
  }
  return w;
}

// A temporary word with index -1 is added to the global context to get its slot index; the target
// cell is then filled field by field, header last.
Cell* make_at(int32_t sym, Cell* cell) {
  Cell w{T_WORD, context::global(), static_cast<uint32_t>(sym), static_cast<uint32_t>(-1)};
  int32_t index = context::add_word(context::global(), &w);
  begin_cell(cell);
  cell->w1 = context::global();
  cell->w2 = static_cast<uint32_t>(sym);
  cell->w3 = static_cast<uint32_t>(index);
  cell->header = T_WORD;
  return cell;
}

// The new stack slot is set unset before make_at overwrites it.
Cell* push_symbol(int32_t sym) {
  Cell* c = stack::push_new();
  set_unset(c);
  return make_at(sym, c);
}

// An unset value fires no_value with the word itself; otherwise the value is pushed and the pushed
// cell returned.
Cell* get(Cell* w) {
  Cell* v = context::get(w);
  if (is_type(v, T_UNSET)) fire(Err::no_value, w);
  return stack::push(v);
}

// cache_string runs first so the symbol's record has a string to reference in the pushed cell.
Cell* push_string(const Cell* w) {
  int32_t sym = word_symbol(w);
  symbol::cache_string(sym);
  Cell* c = stack::push_new();
  *c = Cell{T_STRING, 0, symbol_string(symbol::record(sym)), 0};
  return c;
}

int scan_type(const Cell* w) {
  if (!scan_type_hook) return T_WORD;
  std::string name(symbol::name(word_symbol(w)));
  return scan_type_hook(name);
}

// Issues and refinements are accepted only if their name scans as one of the four word types, then
// bound to the global context; a logic of 1 gives "true", any other gives "false".
Cell* make(Cell* result, Cell* spec, int type) {
  switch (type_of(spec)) {
    case T_WORD: case T_SET_WORD: case T_LIT_WORD: case T_GET_WORD:
      copy_cell(spec, result);
      break;
    case T_ISSUE: case T_REFINEMENT: {
      int t = scan_type(spec);
      if (t != T_WORD && t != T_SET_WORD && t != T_GET_WORD && t != T_LIT_WORD) bad_to(spec, type);
      Cell w = *spec;
      context::bind_word(context::global(), &w);
      *result = w;
      break;
    }
    case T_STRING:
      load_word(result, spec);
      break;
    case T_CHAR: {
      Cell* s = string::push_new(1);
      string::append_char(s, get_int(spec));
      load_word(result, s);
      break;
    }
    case T_DATATYPE:
      *result = datatype::entries[datatype::id_of(spec)].word;
      break;
    case T_LOGIC:
      make_at(symbol::make(logic::get(spec) == 1 ? "true" : "false"), result);
      break;
    default:
      bad_to(spec, type);
  }
  // Every case ends here, so e.g. make set-word! from a word copies the word and then retypes it.
  set_type(result, static_cast<TypeId>(type));
  return result;
}

int form(Cell* value, Cell* buffer, Cell*, int part) { return emit_name(buffer, word_symbol(value), part); }

int mold(Cell* value, Cell* buffer, int, int, int, Cell*, int part, int) {
  return emit_name(buffer, word_symbol(value), part);
}

// Equality ops return 0 when equal and 1 otherwise; the loose ops compare resolved symbols, strict
// ones the exact symbol and type, same also the bound context, and the _10/_11 cases treat word
// and lit-word as one type.
int compare(Cell* v1, Cell* v2, int op) {
  TypeId t1 = type_of(v1), t2 = type_of(v2);
  if (!any_word_or_issue(t2) || (t2 == T_ISSUE && t1 != T_ISSUE)) return COMPARE_INVALID;
  int32_t s1 = word_symbol(v1), s2 = word_symbol(v2);
  auto diff = [](bool equal) { return equal ? 0 : 1; };
  auto word_pair = [&] {
    return (t1 == T_WORD && t2 == T_LIT_WORD) || (t1 == T_LIT_WORD && t2 == T_WORD);
  };
  switch (op) {
    case COMP_EQUAL: case COMP_NOT_EQUAL: case COMP_FIND:
      return diff(symbol::resolve(s1) == symbol::resolve(s2));
    case COMP_STRICT_EQUAL:
      return diff(t1 == t2 && s1 == s2);
    case COMP_SAME:
      return diff(t1 == t2 && s1 == s2 && v1->w1 == v2->w1);
    case COMP_SAME_10:
      return word_pair() ? diff(s1 == s2) : diff(t1 == t2 && s1 == s2);
    case COMP_SAME_11:
      return word_pair() ? diff(symbol::resolve(s1) == symbol::resolve(s2))
                         : diff(t1 == t2 && symbol::resolve(s1) == symbol::resolve(s2));
    default: {
      symbol::cache_string(s1);
      symbol::cache_string(s2);
      // Ordering ops compare the cached name strings.
      Cell r1 = *symbol::record(s1), r2 = *symbol::record(s2);
      return string::compare_strings(&r1, &r2, op, false);
    }
  }
}

}  // namespace word

namespace refinement {
// Unlike word::load, the refinement is unbound (context 0, index -1) and always appended to the
// root block.
Cell* load(std::string_view name) {
  int32_t sym = symbol::make(name);
  return datatypes::root_append(Cell{T_REFINEMENT, 0, static_cast<uint32_t>(sym), static_cast<uint32_t>(-1)});
}
}  // namespace refinement

}  // namespace xeb
