// The type predicates (`integer?`, `block?`, `any-string?` ...): routines
// of one argument answering whether its type id is a given one, or is in a
// typeset. One C++ function per predicate, stamped from a template, so the
// table stays a plain list.
#include "library/routines.h"
#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "runtime/cell.h"
#include "runtime/stack.h"
#include "runtime/types.h"

namespace xeb::routines {

namespace {

template <TypeId T>
void is_type_routine() {
  Cell* base = stack::base();
  bool yes = is_type(base, T);
  *base = Cell{T_LOGIC, yes ? 1u : 0u, 0, 0};
}

// The typeset predicates: true when the argument's type is in the typeset
// the global word of the same name holds at the call (so redefining that
// word changes the predicate); false when it holds no typeset.
struct TypesetPredicate {
  std::string_view name, typeset;
};
constexpr TypesetPredicate kTypesets[] = {
    {"any-list?", "any-list!"},       {"any-block?", "any-block!"},   {"any-function?", "any-function!"},
    {"any-object?", "any-object!"},   {"any-path?", "any-path!"},     {"any-string?", "any-string!"},
    {"any-word?", "any-word!"},       {"series?", "series!"},         {"number?", "number!"},
    {"immediate?", "immediate!"},     {"scalar?", "scalar!"},         {"all-word?", "all-word!"},
    {"any-point?", "any-point!"},     {"planar?", "planar!"},
};

template <int I>
void in_typeset_routine() {
  int32_t sym = symbol::make(kTypesets[I].typeset);  // interned once; a lookup after
  Cell* base = stack::base();
  Node g = context::global();
  int32_t i = context::find_word(g, sym, true);
  const Cell* ts = i >= 0 ? context::values(g) + i : nullptr;
  bool yes = ts && is_type(ts, T_TYPESET) && typeset::has(ts, type_of(base));
  *base = Cell{T_LOGIC, yes ? 1u : 0u, 0, 0};
}

template <TypeId T>
constexpr Def type_test(std::string_view name) {
  return Def{name, &is_type_routine<T>, T};
}

constexpr Def kPredicates[] = {
    type_test<T_BITSET>("bitset?"),     type_test<T_BINARY>("binary?"),
    type_test<T_BLOCK>("block?"),       type_test<T_CHAR>("char?"),
    type_test<T_EMAIL>("email?"),       type_test<T_FILE>("file?"),
    type_test<T_FLOAT>("float?"),       type_test<T_GET_PATH>("get-path?"),
    type_test<T_GET_WORD>("get-word?"), type_test<T_HASH>("hash?"),
    type_test<T_INTEGER>("integer?"),   type_test<T_ISSUE>("issue?"),
    type_test<T_LIT_PATH>("lit-path?"), type_test<T_LIT_WORD>("lit-word?"),
    type_test<T_LOGIC>("logic?"),       type_test<T_MAP>("map?"),
    type_test<T_NONE>("none?"),         type_test<T_PAIR>("pair?"),
    type_test<T_PAREN>("paren?"),       type_test<T_PATH>("path?"),
    type_test<T_PERCENT>("percent?"),   type_test<T_REFINEMENT>("refinement?"),
    type_test<T_SET_PATH>("set-path?"), type_test<T_SET_WORD>("set-word?"),
    type_test<T_STRING>("string?"),     type_test<T_TAG>("tag?"),
    type_test<T_TIME>("time?"),         type_test<T_TYPESET>("typeset?"),
    type_test<T_TUPLE>("tuple?"),       type_test<T_UNSET>("unset?"),
    type_test<T_URL>("url?"),           type_test<T_WORD>("word?"),
    type_test<T_IMAGE>("image?"),       type_test<T_DATE>("date?"),
    type_test<T_MONEY>("money?"),       type_test<T_REF>("ref?"),
    type_test<T_POINT2D>("point2D?"),   type_test<T_POINT3D>("point3D?"),
    type_test<T_HANDLE>("handle?"),     type_test<T_ERROR>("error?"),
    type_test<T_ACTION>("action?"),     type_test<T_NATIVE>("native?"),
    type_test<T_DATATYPE>("datatype?"), type_test<T_FUNCTION>("function?"),
    type_test<T_OBJECT>("object?"),     type_test<T_OP>("op?"),
    type_test<T_ROUTINE>("routine?"),   type_test<T_VECTOR>("vector?"),
    type_test<T_EVENT>("event?"),
    {"any-list?", &in_typeset_routine<0>},       {"any-block?", &in_typeset_routine<1>},
    {"any-function?", &in_typeset_routine<2>},   {"any-object?", &in_typeset_routine<3>},
    {"any-path?", &in_typeset_routine<4>},       {"any-string?", &in_typeset_routine<5>},
    {"any-word?", &in_typeset_routine<6>},       {"series?", &in_typeset_routine<7>},
    {"number?", &in_typeset_routine<8>},         {"immediate?", &in_typeset_routine<9>},
    {"scalar?", &in_typeset_routine<10>},        {"all-word?", &in_typeset_routine<11>},
    {"any-point?", &in_typeset_routine<12>},     {"planar?", &in_typeset_routine<13>},
};

}  // namespace

std::span<const Def> predicate_routines() { return kPredicates; }

}  // namespace xeb::routines
