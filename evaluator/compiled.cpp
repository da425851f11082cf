// Compiled bodies: decoding a function's or a loop's body into operations,
// compiling them into code, the checks that keep the form right, and the
// loop that runs it.
#include "evaluator/compiled.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datatypes/actions.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/datatype.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/native.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "datatypes/dispatch.h"
#include "datatypes/float.h"
#include "evaluator/actions.h"
#include "evaluator/internal.h"
#include "evaluator/native_rules.h"
#include "evaluator/routines.h"
#include "runtime/collector.h"
#include "runtime/cycle.h"
#include "runtime/frames.h"
#include "runtime/interrupt.h"
#include "runtime/stack.h"
#include "runtime/throw.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"

namespace xeb::interpreter::compiled {

namespace {

constexpr int MAX_ARITY = 8;
// The context slots a compiled call keeps in its own C++ frame: arguments,
// refinements and their arguments, locals.
constexpr int MAX_SLOTS = 16;

struct Form;
struct Code;

// One operation of a compiled body; each leaves one value.
struct Op {
  // PATH: a path read; SET_FIELD: a set-path of a word and an object's
  // field (a: the object, b: the value, code: the path); FIELD and
  // SET_WORD_FIELD: a word of an object's context (lit) read as it is now,
  // and set (a: the value); NATIVE: a native, action or routine computed in place
  // (fn says which); BLOCK: a block's expressions, the last one's value.
  // PICK: a PATH of an argument and an integer (a/3), index its slot.
  // INLINE: a function's body decoded in its caller's form (branch[0]),
  // its words registers of the caller's frame; refs: the arguments (the
  // first argc, each checked against its typeset) and the other words'
  // starting values, each into its register. A return in it ends it.
  enum Kind : uint8_t { LIT, ARG, CALL, INFIX, COND, RETURN, SET, PATH, NATIVE, BLOCK, SET_FIELD, PICK, FIELD, SET_WORD_FIELD,
                        INLINE };
  // The natives computed in place. ANY, ALL, CASE take a literal block
  // (code); SWITCH a value and a literal block of cases (code, its blocks in
  // cases); TEST a type test routine (index: the type).
  // REDUCE makes a block of the values of a literal block's expressions.
  // NTH: pick of a block or paren by an integer.
  // SHIFT: index the refinements (1 /left, 2 /logical). NAV: a series'
  // position (index the action: next, back, head, tail, at, skip, head?,
  // tail?, index?). GENERIC: any other native or action of values
  // (of_values_call), called by its function.
  // APPEND (index 1: /only) onto a string or block, COPY of a string, MAKE
  // of a string or block by a size and PUT into a map change the heap: an
  // append and a put are kept in the undo list.
  enum Fn : uint8_t { NOT, ABS, MIN, MAX, SELECT, ANY, ALL, CASE, SWITCH, TEST, REDUCE, ZERO, LENGTH, EVEN, ODD, NTH, SHIFT,
                      APPEND, COPY, MAKE, PUT, NAV, GENERIC, WHILE, LOOP, REPEAT, FOREACH };
  Kind kind = LIT;
  uint8_t iop = 0;   // INFIX: the integer operation
  natives::Conditional cond = natives::Conditional::either;  // COND
  uint8_t argc = 0;  // CALL, NATIVE
  uint8_t nrefs = 0;  // CALL: the entries at refs
  Fn fn = NOT;       // NATIVE
  // NATIVE: a native or action of values (of_values_call), called by its
  // function (lit) for arguments not worked out here.
  bool by_call = false;
  // CALL through a path of a slot holding an object (a) and its field
  // (code): the callee is the function the field holds at each call, of
  // the arity decoded (callee: the one it held then).
  bool method = false;
  // RETURN: its value is where the body's (or the inlined body's) goes and
  // the code ends right after it: no jump.
  mutable bool tail = false;
  int32_t index = 0;  // ARG, SET: the context slot; NATIVE TEST: the type
  Cell lit{};         // LIT; CALL: the word naming the function
  const Op* a = nullptr;  // INFIX: left operand; COND: condition; RETURN, SET: value; PATH: the head's value;
                          // NATIVE: first argument
  const Op* b = nullptr;  // INFIX: right operand; NATIVE: second argument
  const Op* c = nullptr;  // NATIVE: third argument
  const Code* branch[2] = {nullptr, nullptr};  // COND; BLOCK: branch[0]
  Form* callee = nullptr;                      // CALL
  const Op* const* args = nullptr;             // CALL
  const struct RefArg* refs = nullptr;         // CALL with a path: its refinements' slots
  const Code* code = nullptr;                  // PATH: the path's cells; NATIVE: a literal block
  const Code* const* cases = nullptr;          // NATIVE SWITCH: the decoded block at each cell of code, or null
  // NATIVE: the typesets of the arguments computed (a native made with a
  // narrower spec refuses what the form would compute).
  uint8_t types[3][12] = {};
  // PATH, SET_FIELD: the object's context last met at the first step and
  // its field's slot there (a context's words keep their slots).
  mutable Node field_ctx = 0;
  mutable int32_t field_index = -1;
};

// The slot of the path element's field in an object's context, through the
// operation's one-entry cache.
inline int32_t field_of(const Op* x, Node ctx, const Cell* element) {
  if (ctx == x->field_ctx) return x->field_index;
  int32_t index = object::path_field(ctx, element);
  if (index >= 0) {
    x->field_ctx = ctx;
    x->field_index = index;
  }
  return index;
}

// A refinement a call's path names, switched on (arg null) or one of its
// arguments, with the typeset that argument must be of.
struct RefArg {
  int32_t slot = 0;
  const Op* arg = nullptr;
  uint8_t types[12] = {};
};

// A block or paren of the body: its cell, its cells as decoded, and the
// operation of each of its expressions.
struct Code {
  Cell cell{};
  std::vector<Cell> cells;
  std::vector<const Op*> exprs;
};

// A word read in the body and the value it held when decoded.
struct Guard {
  Cell word, value;
};

struct Form {
  Node more = 0;
  int32_t arity = 0;
  // The typesets of the arguments, checked on a call from another form
  // (the interpreter checks its own calls'); none when every argument takes
  // any value but unset!.
  bool typed = false;
  uint8_t types[MAX_ARITY][12] = {};
  // The value of each context slot after the arguments that a call without
  // a path gives: false for a refinement, none for its arguments, false for
  // /local and none for each local. A call's slots are its own, in the run's
  // C++ frame: writing one is seen by nothing outside the call.
  std::vector<Cell> fixed;
  // The slots the body reads (bit i: slot i), and the fixed ones among them
  // with their values: a slot no operation reads needs no value.
  uint64_t read = 0;
  struct Init {
    int32_t index;
    Cell value;
  };
  std::vector<Init> inits;
  int32_t slots = 0;    // the arity and the fixed slots
  bool writes = false;  // a set-word writes one of the slots
  // A loop's body (or condition) rather than a function's: its slots are
  // the running function's words it uses (fctx's, 0 at the top level),
  // read from that function's store when a run begins and the ones it
  // sets (wrote) stored back when the run has held. The words of other
  // contexts it uses for plain values are slots after those (outside),
  // loaded and stored back alike, so that a run given up has changed
  // nothing and the loop's own word, set between rounds, is read afresh.
  bool block = false;
  bool sets_fields = false;  // holds a SET_FIELD
  Node fctx = 0;
  // A body run a round after another by run_rounds: repeat's word's slot
  // (-1: loop's, which has none), set to the round's count before each.
  int32_t counter = -1;
  // Its code (see Code below): made at its first run; frame: the registers
  // a run of it takes (its slots, then its temporaries; the first of
  // those, result, takes the value of each of its expressions in turn).
  std::vector<struct Ins> code;
  // SWITCH's jump tables: where each cell of a case list goes on.
  std::vector<int32_t> targets;
  // Whether a round of the code may give up after it has set a slot: the
  // slots' values as the last round that held left them are then kept
  // aside at each round's end (otherwise the registers hold them).
  bool keeps = true;
  int32_t frame = 0, result = 0;
  // The register the body's value is in at its return: result, or the
  // slot a last update set (n: n + 1), not copied.
  int32_t value_at = 0;
  uint64_t wrote = 0;
  int32_t op_count = 0;  // the operations decoded, for whether a run pays
  struct Outside {
    Cell word;
    int32_t index;
    bool set;
  };
  std::vector<Outside> outside;
  // The words holding plain values this form and the forms it calls take
  // for constants (guards); a block form may set none of them. Known
  // unless a callee was still being decoded when it was called.
  std::vector<Cell> constants;
  bool constants_known = true;
  bool building = true;
  const Code* top = nullptr;
  std::deque<Op> ops;
  std::deque<Code> codes;
  std::deque<std::vector<const Op*>> arg_lists;
  std::deque<std::vector<const Code*>> case_lists;
  std::deque<std::vector<RefArg>> ref_lists;
  // The words read for the callables they held (checked again only when
  // the binding epoch has moved since the last check) and for plain values.
  std::vector<Guard> guards, plain;
  // The object fields read for the functions they held (methods called
  // through paths): a store into a field moves no stamp, so each run
  // compares them.
  struct FieldGuard {
    Node ctx;
    int32_t index;
    Cell value;
  };
  std::vector<FieldGuard> methods;
  uint32_t epoch = 0;
  uint32_t clock = 0;  // the stamp clock at the last check that held
  // The node and stamp of each of its codes as decoded, side by side for
  // the check: any write into their cells since bumps the stamp.
  struct Seen {
    Node node;
    uint32_t stamp;
  };
  std::vector<Seen> seen;
  // What the interpreter's run of one call could take of the data stack at
  // most (a few cells per cell of the body, its arguments): a run gives up
  // before the interpreter's would overflow. Its frames (its own, one per
  // conditional's branch) stay under a quarter of that, as a conditional
  // takes four cells or more.
  int32_t cells_per_level = 0;
  // Holds a call, a return or a native the interpreter calls: worth running
  // from the interpreter (a body of operators and path reads alone runs
  // about as fast there, without the checks a run makes).
  bool worth = false;
  uint64_t checked = 0;  // the run it was last checked in
  bool dead = false;     // its code or words changed: never run again
  // Dead as a word it took for a constant changed (now read as it is at
  // the time): decoded again at once, the try not counted.
  bool outdated = false;
  // A run that gave up on the values it met (an argument the interpreter
  // will refuse, a number too large) leaves the form as true as it was: it
  // rests for its next calls, twice as many at each give-up up to a bound,
  // and is tried again after them, never dropped for it.
  uint16_t rest = 0, backoff = 0;
  // Calls nothing, stores nowhere but in its own slots, allocates nothing
  // and runs no loop (-1: not yet known): a run of it needs no undo list,
  // no room for calls and no hold on collections.
  int8_t leaf = -1;
  // The call depth and arguments base of the last run that ran out of room:
  // while the interpreter's run of that call goes on, the deeper calls of
  // its recursion are left to it (a run at each of its levels would stack C++
  // frames on its frames); any other call tries again.
  uint32_t deep_at = UINT32_MAX;
  Off deep_base = 0;
  Node deep_fctx = 0;
  // The registers past the slots that stand for words: the outside words'
  // and the inlined functions' (see Op::INLINE).
  int32_t extra = 0;
  // The inlined functions, by their more nodes, and the body each had.
  struct Body {
    Node more;
    Cell body;
  };
  std::vector<Body> inlined;
};

// A function's compiled form, by its more node: the live one (or null), and
// how many have been tried.
struct Entry {
  Form* form = nullptr;
  uint32_t tries = 0, calls = 0;
};

std::unordered_map<Node, Entry> entries;
// The interpreter's way in, in front of the map: a live form by its more
// node.
struct Slot {
  Node more = 0;
  Form* form = nullptr;
};
std::array<Slot, 4096> slots;
// A loop body's compiled form, by its block's node and head (and the word
// its rounds set: a body run by another word is decoded again for it), and
// how many have been tried: one table for a round at a time (run_block),
// one for rounds after rounds (run_rounds).
struct BodyEntry {
  Form* form = nullptr;
  uint32_t tries = 0, later = 0;
  Node word_ctx = 0;
  int32_t word_index = -1;
};
// The way in, in front of each table (a null form: refused lately).
struct BodySlot {
  Node node = 0;
  int32_t head = 0;
  Node word_ctx = 0;
  int32_t word_index = -1;
  Form* form = nullptr;
};
std::unordered_map<uint64_t, BodyEntry> block_entries, rounds_entries;
std::array<BodySlot, 64> block_slots, rounds_slots;

// A more node's place in the tables of 4096 (room for the methods of a few
// hundred objects, each its own function): nodes lie at multiples of a
// node's size, so their low bits alone would crowd a few places.
inline size_t spot(Node n) { return (n * 0x9E3779B1u) >> 20; }
std::deque<Form> forms;
uint32_t forms_collections = 0;  // entries hold node numbers of this period
uint64_t run_id = 0;
// What the last run of a function allocated, by its more node: a run holds
// collections off, so one that will allocate much (a whole tree of blocks)
// collects the garbage of before first, while it still can. Kept across
// collections: a node renumbered only makes one guess wrong.
struct Allocs {
  Node more = 0;
  int64_t bytes = 0;
};
std::array<Allocs, 4096> last_allocs{};
// What a run has changed outside its slots, taken back in turn if it gives
// up: an object's field (node the context, index the field, old its value,
// changed the word's changed mark as it was), a series appended to (node,
// index its length in bytes before, old its type), a map's value for a key
// it had (node the map's entries, index the key's cell, old the value or a
// removed one) or a key it gained (the same, node2 its table).
struct Undo {
  enum Kind : uint8_t { FIELD, APPENDED, MAP_VALUE, MAP_KEY } kind;
  bool changed;
  int32_t index;
  Node node, node2;
  Cell old;
};
std::vector<Undo> undo;

// The length (in bytes) a series had before a run's first append to it,
// kept in the undo list with its type (the last entry is the series': appends
// come in runs).
inline void note_append(const Cell* s) {
  const Node n = series::node_of(s);
  if (!undo.empty() && undo.back().kind == Undo::APPENDED && undo.back().node == n) return;
  undo.push_back(Undo{Undo::APPENDED, false, static_cast<int32_t>(series::buf(s)->used()), n, 0,
                      Cell{static_cast<uint32_t>(type_of(s)), 0, 0, 0}});
}

// What a put of the key into the map m is about to change: the value it
// has for the key (put finds the key as select does, case aside), or the
// entry it will add.
inline void note_put(const Cell* m, const Cell* key) {
  const int32_t i = map::find_key(m, key, COMP_EQUAL);
  if (i >= 0)
    undo.push_back(Undo{Undo::MAP_VALUE, false, i, map::block_node(m), map::table_node(m), map::entries(m)[i + 1]});
  else
    undo.push_back(Undo{Undo::MAP_KEY, false, static_cast<int32_t>(map::entry_cells(m)), map::block_node(m),
                        map::table_node(m), Cell{}});
}


// A decode refused as a callee had never been called: worth a try later.
bool not_yet_called = false;

// A function a form is decoded for, or calls, at the place it is found (an
// object's field, a word's value): a shared method there is made real
// first, in place, as the interpreter's call makes it, so that a form is
// only ever of a real function's body. Nothing collects meanwhile: the
// decoder holds cells where they lie.
inline const Cell* made_real(const Cell* fn) {
  if (fn && function::is_shared(fn)) [[unlikely]] {
    collector::NoCollection hold;
    function::materialize(const_cast<Cell*>(fn));
  }
  return fn;
}

// The global words some function's form sets, or that changed under a form
// that took one for a constant (by index): every form reads them as they
// are at the time and sets them with the store kept in the run's undo list,
// never takes one for a constant or into a register of its own (a call it
// makes may set it). A word is named here when the first function whose
// body sets it is decoded, or when a form's check finds it changed; the
// forms that leaned on it go.
std::unordered_set<int32_t> shared_words;

// Whether w is a global word named in shared_words.
inline bool shared(const Cell* w) {
  return !shared_words.empty() && word_context(w) == context::global() && shared_words.count(word_index(w));
}

// Names in shared_words the global words a function's body sets (its
// set-words, in its blocks at any depth), the forms that took one of them
// for a constant or a register of their own gone.
void share(const Cell* c) {
  if (word_context(c) != context::global() || word_index(c) < 0 || !shared_words.insert(word_index(c)).second) return;
  const auto named = [c](const Cell& w) { return word_context(&w) == word_context(c) && word_index(&w) == word_index(c); };
  for (Form& f : forms) {
    for (const Cell& w : f.constants) f.dead |= named(w);
    for (const Guard& g : f.plain) f.dead |= named(g.word);
    for (const Form::Outside& o : f.outside) f.dead |= named(o.word);
  }
}

void share_sets(const Cell* block, int depth = 0) {
  SeriesBuf* b = series::buf(block);
  for (int32_t k = series::head(block); k < static_cast<int32_t>(b->cell_count()); k++) {
    const Cell* c = b->cells() + k;
    if ((is_type(c, T_BLOCK) || is_type(c, T_PAREN)) && depth < 16) share_sets(c, depth + 1);
    if (is_type(c, T_SET_WORD)) share(c);
  }
}
// The run gave up for want of room, not for a surprise: its forms still hold.
bool out_of_room = false;
// The run gave up having allocated more than kRunBytes: its forms still
// hold, and the calls inside the interpreter's run of it try again.
bool too_much = false;
constexpr int64_t kRunBytes = int64_t{32} << 20;
int64_t run_allocated = 0;  // memory::allocated when the run began

constexpr uint32_t MAX_TRIES = 4;
constexpr int MAX_NESTED_COMPILES = 8;

// The decoder of one form (and of the callees it decodes on the way).
struct Decoder {
  Form* f;
  Node fctx;
  int depth;
  int32_t cells = 0;
  uint64_t loop_slots = 0;  // the outside slots a loop inside the form sets
  // A function called with a literal block for an argument and no form of
  // its own (it reduces the block, whose words are the caller's) is decoded
  // in the caller's form: its words are registers of the caller's frame
  // from base. known: its arguments that hold the literal block yet (bit
  // k: blocks[k]); no set of them decoded since, and no loop entered.
  struct Inline {
    Node ctx;
    int32_t base, size, arity, loops;
    uint32_t known;
    Cell blocks[MAX_ARITY];
  };
  std::vector<Inline> inlines{};
  int32_t loops = 0;     // the loops entered at the operation being decoded
  bool returns = true;   // a return here ends the function (or the inlined one)

  Op* op(Op::Kind k) {
    f->op_count++;
    f->ops.emplace_back();
    f->ops.back().kind = k;
    return &f->ops.back();
  }

  // The inlined function whose word w is, or null.
  const Inline* inline_of(const Cell* w) const {
    const Node c = word_context(w);
    for (const Inline& in : inlines)
      if (in.ctx == c) return &in;
    return nullptr;
  }
  // Whether w is a word of the call's own: the function's, or an inlined
  // one's.
  bool own(const Cell* w) const { return (fctx && word_context(w) == fctx) || inline_of(w); }

  // A read of the call's own slot that word w names; null for a slot past
  // the form's.
  const Op* slot_read(const Cell* w) {
    int32_t i = word_index(w);
    if (const Inline* in = inline_of(w)) {
      if (i < 0 || i >= in->size) return nullptr;
      Op* x = op(Op::ARG);
      x->index = in->base + i;
      return x;
    }
    if (i < 0 || i >= f->slots) return nullptr;
    Op* x = op(Op::ARG);
    x->index = i;
    f->read |= uint64_t{1} << i;
    return x;
  }

  bool guard(const Cell* w, const Cell* v) {
    if (!is_type(w, T_WORD) || word_context(w) != context::global()) return false;
    if (in_types(ACTIVE_TYPES, type_of(v))) {
      f->guards.push_back(Guard{*w, *v});
    } else {
      f->plain.push_back(Guard{*w, *v});
      add_constant(*w);
    }
    return true;
  }

  void add_constant(const Cell& w) {
    for (const Cell& c : f->constants)
      if (word_context(&c) == word_context(&w) && word_index(&c) == word_index(&w)) return;
    f->constants.push_back(w);
  }

  // A block form's slot for a word of another context, made at its first
  // use (set: a set-word's); -1 when it cannot have one. A word read must
  // hold a plain value now; one a run finds holding another gives it up.
  int32_t outside_slot(const Cell* w, bool set) {
    if (!f->block || !word_context(w) || word_index(w) < 0 || object_word(w) || shared(w)) return -1;
    for (Form::Outside& o : f->outside)
      if (word_context(&o.word) == word_context(w) && word_index(&o.word) == word_index(w)) {
        o.set |= set;
        return o.index;
      }
    if (!set) {
      const Cell* v = bound_value(w);
      if (!v || in_types(ACTIVE_TYPES, type_of(v))) return -1;
    }
    int32_t k = f->slots + f->extra;
    if (k >= MAX_SLOTS) return -1;
    f->extra++;
    Cell word = *w;
    set_type(&word, T_WORD);
    f->outside.push_back(Form::Outside{word, k, set});
    return k;
  }

  // A word of an object's context (a method's field): read and set as it is
  // at the time, a store kept in the run's undo list.
  static bool object_word(const Cell* w) {
    Node ctx = word_context(w);
    return ctx && ctx != context::global() && !context::on_stack(ctx) && context::kind_of(ctx) == context::Kind::object &&
           word_index(w) >= 0;
  }

  const Op* outside_read(int32_t k) {
    Op* x = op(Op::ARG);
    x->index = k;
    return x;
  }

  // A block, paren or path kept as it is now, for the checks; its
  // expressions not decoded. Null when empty.
  Code* raw(const Cell* cell) {
    SeriesBuf* b = series::buf(cell);
    int32_t head = series::head(cell), tail = static_cast<int32_t>(b->cell_count());
    if (head < 0 || head >= tail) return nullptr;
    f->codes.emplace_back();
    Code* c = &f->codes.back();
    c->cell = *cell;
    f->seen.push_back(Form::Seen{series::node_of(cell), stamp::of(series::node_of(cell))});
    c->cells.assign(b->cells() + head, b->cells() + tail);
    cells += tail - head;
    return c;
  }

  const Code* code(const Cell* cell) {
    Code* c = raw(cell);
    if (!c) return nullptr;  // an empty block's value is unset!
    const Cell* cs = c->cells.data();
    int32_t n = static_cast<int32_t>(c->cells.size()), pos = 0;
    while (pos < n) {
      const Op* x = expr(cs, pos, n);
      if (!x) return nullptr;
      c->exprs.push_back(x);
    }
    return c;
  }

  // Whether an operator follows at pos: it would take the literal block
  // before it as its left operand, which the form does not model.
  bool op_follows(const Cell* cs, int32_t pos, int32_t n) const {
    if (pos >= n || !is_type(cs + pos, T_WORD) || word_context(cs + pos) == fctx || inline_of(cs + pos)) return false;
    const Cell* v = bound_value(cs + pos);
    return v && is_type(v, T_OP);
  }

  // A literal block argument at pos (the next cell), taken whole.
  const Code* block_arg(const Cell* cs, int32_t& pos, int32_t n, bool decode) {
    if (pos >= n || !is_type(cs + pos, T_BLOCK)) return nullptr;
    const Code* c = decode ? code(cs + pos) : raw(cs + pos);
    pos++;
    if (!c || op_follows(cs, pos, n)) return nullptr;
    return c;
  }

  // A path read: a word of the call's own or a global word holding a
  // value, then integers (a block's cell) and words (an object's field),
  // or get-words of the call's own holding integers.
  const Op* path(const Cell* p, const Cell* cs, int32_t& pos, int32_t n) {
    if (!is_type(p, T_PATH)) return nullptr;
    const Code* c = raw(p);
    if (!c || c->cells.size() < 2) return nullptr;
    const Cell* head = c->cells.data();
    if (!is_type(head, T_WORD)) return nullptr;
    if (c->cells.size() == 2 && is_type(head + 1, T_WORD))
      if (const Op* h = object_slot(head)) {
        // Not yet an object: a later try may find one there.
        const Cell* obj = bound_value(head);
        if (!obj || !is_type(obj, T_OBJECT)) {
          not_yet_called = true;
          return nullptr;
        }
        const Node ctx = object::context_of(obj);
        const int32_t index = object::path_field(ctx, head + 1);
        const Cell* fn = made_real(index >= 0 ? context::store_values(ctx) + index : nullptr);
        if (fn && is_type(fn, T_FUNCTION)) return method(fn, h, head, cs, pos, n, c);
      }
    if (c->cells.size() == 2 && is_type(head + 1, T_WORD) && word_context(head) == context::global()) {
      // A method called through a path: a global word holding an object,
      // then the object's field holding a function.
      const Cell* obj = bound_value(head);
      if (obj && is_type(obj, T_OBJECT)) {
        const Node ctx = object::context_of(obj);
        const int32_t index = object::path_field(ctx, head + 1);
        const Cell* method = made_real(index >= 0 ? context::store_values(ctx) + index : nullptr);
        if (method && is_type(method, T_FUNCTION)) {
          if (!guard(head, obj)) return nullptr;
          f->methods.push_back(Form::FieldGuard{ctx, index, *method});
          return call(method, cs, pos, n, nullptr, head + 1);
        }
      }
    }
    Op* x = op(Op::PATH);
    x->code = c;
    if (own(head)) {
      if (!(x->a = slot_read(head))) return nullptr;
    } else if (int32_t k = outside_slot(head, false); k >= 0) {
      x->a = outside_read(k);
    } else if (object_word(head) || shared(head)) {
      Op* h = op(Op::FIELD);
      h->lit = *head;
      x->a = h;
    } else {
      const Cell* val = made_real(bound_value(head));
      if (val && is_type(val, T_FUNCTION)) return guard(head, val) ? call(val, cs, pos, n, c, head) : nullptr;
      if (val && is_type(val, T_NATIVE) && native::index(val) == natives::index(natives::Id::shift)) {
        const int32_t refs =
            path_refinements(val, c, {natives::ref(natives::Id::shift, "left"), natives::ref(natives::Id::shift, "logical")});
        return refs >= 0 && guard(head, val) ? native_call(val, cs, pos, n, refs) : nullptr;
      }
      if (val && is_type(val, T_ACTION) && native::index(val) == A_APPEND) {
        const int32_t refs = path_refinements(val, c, {natives::ref(A_APPEND, "only")});
        return refs >= 0 && guard(head, val) ? native_call(val, cs, pos, n, refs) : nullptr;
      }
      if (!val || in_types(ACTIVE_TYPES, type_of(val)) || !guard(head, val)) return nullptr;
      Op* a = op(Op::LIT);
      a->lit = *val;
      x->a = a;
    }
    for (size_t k = 1; k < c->cells.size(); k++) {
      const Cell* e = head + k;
      TypeId t = type_of(e);
      if (t == T_INTEGER || t == T_WORD) continue;
      if (t == T_GET_WORD && fctx && word_context(e) == fctx && word_index(e) >= 0 && word_index(e) < f->slots) {
        f->read |= uint64_t{1} << word_index(e);
        continue;
      }
      return nullptr;
    }
    if (c->cells.size() == 2 && x->a->kind == Op::ARG && is_type(head + 1, T_INTEGER)) {
      x->kind = Op::PICK;
      x->index = x->a->index;
      // The element's offset from the head, as a pick takes it.
      x->lit = integer::with_value(head[1], series::pick_offset(get_int(head + 1)));
    }
    return x;
  }

  // A read of the slot a path's head names when another object may stand
  // in it at each run: a word of the running function's, or the word a
  // loop's rounds set (the loop run by rounds, or one inside the form).
  // Null for any other word.
  const Op* object_slot(const Cell* head) {
    if (own(head)) return slot_read(head);
    for (const Form::Outside& o : f->outside)
      if ((o.index == f->counter || (loop_slots >> o.index & 1)) && word_context(&o.word) == word_context(head) &&
          word_index(&o.word) == word_index(head))
        return outside_read(o.index);
    return nullptr;
  }

  // A method called through a path of the object slot h (its word head)
  // and a field: decoded for the function fn the field holds now, and
  // called for the one it holds at each call. The arguments after the
  // first must not call or set: the callee's types, which the interpreter
  // checks as it takes each argument, are known only once all are taken.
  const Op* method(const Cell* fn, const Op* h, const Cell* head, const Cell* cs, int32_t& pos, int32_t n,
                   const Code* c) {
    Op* x = call(fn, cs, pos, n, nullptr, head + 1);
    if (!x || x->kind != Op::CALL) return nullptr;
    for (int k = 1; k < x->argc; k++)
      if (x->args[k]->kind != Op::LIT && x->args[k]->kind != Op::ARG) return nullptr;
    x->method = true;
    x->a = h;
    x->code = c;
    return x;
  }

  // The refinements a path of a native or action of two arguments names,
  // as its spec finds them: bit k for the k-th of those wanted (their places
  // among the refinements, as natives::ref gives them); -1 for any other
  // element, or one named twice.
  static int32_t path_refinements(const Cell* fn, const Code* c, std::initializer_list<int> wanted) {
    const Cell* cache = more_of(fn) + 1;
    if (!is_type(cache, T_BLOCK)) return -1;
    SeriesBuf* cb = series::buf(cache);
    const int32_t n = static_cast<int32_t>(cb->cell_count());
    int32_t refs = 0;
    for (size_t k = 1; k < c->cells.size(); k++) {
      const Cell* e = &c->cells[k];
      if (!is_type(e, T_WORD)) return -1;
      const int32_t at = find_refinement(cb->cells(), 2, n, symbol::resolve(word_symbol(e))).at;
      // Its place among the refinements alone, as natives::ref counts them.
      int32_t nth = 0;
      for (int32_t j = 2; j < at; j++) nth += is_type(cb->cells() + j, T_REFINEMENT);
      int32_t bit = 0, b = 1;
      for (int w : wanted) {
        if (at != n && nth == w) bit = b;
        b <<= 1;
      }
      if (!bit || (refs & bit)) return -1;
      refs |= bit;
    }
    return refs;
  }

  // A block form's store into an object's field (o/x: value): kept in the
  // run's undo list, taken back if the run gives up.
  const Op* set_field(const Cell* p, const Cell* cs, int32_t& pos, int32_t n) {
    if (!f->block) return nullptr;
    const Code* c = raw(p);
    if (!c || c->cells.size() != 2 || !is_type(&c->cells[0], T_WORD) || !is_type(&c->cells[1], T_WORD)) return nullptr;
    const Cell* head = &c->cells[0];
    Op* x = op(Op::SET_FIELD);
    x->code = c;
    if (own(head)) {
      x->a = slot_read(head);
    } else if (int32_t k = outside_slot(head, false); k >= 0) {
      x->a = outside_read(k);
    }
    if (!x->a || !(x->b = expr(cs, pos, n))) return nullptr;
    f->sets_fields = true;
    f->writes = true;
    return x;
  }

  // Whether a native's spec is its own: n ordinary arguments, typesets kept
  // in x for the run's check.
  static bool own_spec(const Cell* fn, int n, Op* x) {
    const Cell* cache = more_of(fn) + 1;
    if (!is_type(cache, T_BLOCK) ||
        (series::extra(cache) & (SPEC_FAST | SPEC_PLAIN | SPEC_ARITY)) != (SPEC_FAST | SPEC_PLAIN | static_cast<uint32_t>(n)))
      return false;
    const Cell* ts = series::buf(cache)->cells();
    for (int k = 0; k < n; k++) std::memcpy(x->types[k], typeset::bits(ts + k), 12);
    x->argc = static_cast<uint8_t>(n);
    return true;
  }

  // while, loop, repeat and foreach (of one word) with literal blocks and
  // their own specs, run in the form: a form runs whole loops inside it
  // (their rounds need no run each). Their words are the form's slots.
  const Op* loop_call(const Cell* fn, const Cell* cs, int32_t& pos, int32_t n) {
    if (!is_type(fn, T_NATIVE)) return nullptr;
    uint32_t i = native::index(fn);
    using natives::Id;
    Op::Fn k = i == natives::index(Id::while_) ? Op::WHILE
               : i == natives::index(Id::loop)  ? Op::LOOP
               : i == natives::index(Id::repeat) ? Op::REPEAT
               : i == natives::index(Id::foreach) ? Op::FOREACH
                                                 : Op::NOT;
    if (k == Op::NOT) return nullptr;
    const Cell* cache = more_of(fn) + 1;
    const bool word = k == Op::REPEAT || k == Op::FOREACH;
    int32_t arity = word ? 3 : 2;
    if (!is_type(cache, T_BLOCK) || (series::extra(cache) & (SPEC_FAST | SPEC_COUNTS)) != (SPEC_FAST | static_cast<uint32_t>(arity)))
      return nullptr;
    const Cell* ts = series::buf(cache)->cells();
    for (int32_t a = 0; a < arity; a++)
      if (arg_class(ts + a) != (word && a == 0 ? ArgClass::literal : ArgClass::normal)) return nullptr;
    Op* x = op(Op::NATIVE);
    x->fn = k;
    f->worth = true;
    if (word) {
      // The word: the running function's slot or an outside one.
      if (pos >= n || !is_type(cs + pos, T_WORD)) return nullptr;
      const Cell* w = cs + pos++;
      if (const Inline* in = inline_of(w)) {
        x->index = in->base + word_index(w);
        if (word_index(w) < 0 || word_index(w) >= in->size) return nullptr;
        kill(w);
      } else if (fctx && word_context(w) == fctx) {
        x->index = word_index(w);
        if (x->index < 0 || x->index >= f->slots) return nullptr;
        f->wrote |= uint64_t{1} << x->index;
        f->read |= uint64_t{1} << x->index;
      } else if ((x->index = outside_slot(w, true)) < 0) {
        return nullptr;
      } else {
        loop_slots |= uint64_t{1} << x->index;
      }
    }
    if (k != Op::WHILE && !(x->a = expr(cs, pos, n))) return nullptr;
    // The blocks run again and again: a set in them may come before a read.
    loops++;
    if (k == Op::WHILE) {
      if (pos >= n || !is_type(cs + pos, T_BLOCK) || !(x->branch[0] = code(cs + pos))) return nullptr;
      pos++;
    }
    if (pos >= n || !is_type(cs + pos, T_BLOCK) || !(x->branch[1] = code(cs + pos))) return nullptr;
    pos++;
    loops--;
    if (op_follows(cs, pos, n)) return nullptr;
    return x;
  }

  // A native, action or routine the form computes in place, called by
  // name; null for any other callable.
  const Op* native_call(const Cell* fn, const Cell* cs, int32_t& pos, int32_t n) {
    return native_call(fn, cs, pos, n, 0);
  }
  // refs: the refinements a path names (shift's only), as Op::SHIFT has them.
  const Op* native_call(const Cell* fn, const Cell* cs, int32_t& pos, int32_t n, int32_t refs) {
    if (const Op* x = loop_call(fn, cs, pos, n)) return x;
    TypeId t = type_of(fn);
    Op* x = op(Op::NATIVE);
    int args = 0;       // arguments that are expressions
    bool block = false;  // then a literal block
    if (t == T_NATIVE) {
      uint32_t i = native::index(fn);
      using natives::Id;
      if (i == natives::index(Id::not_)) x->fn = Op::NOT, args = 1;
      else if (i == natives::index(Id::min_)) x->fn = Op::MIN, args = 2;
      else if (i == natives::index(Id::max_)) x->fn = Op::MAX, args = 2;
      else if (i == natives::index(Id::any)) x->fn = Op::ANY, block = true;
      else if (i == natives::index(Id::all)) x->fn = Op::ALL, block = true;
      else if (i == natives::index(Id::case_)) x->fn = Op::CASE, block = true;
      else if (i == natives::index(Id::switch_)) x->fn = Op::SWITCH, args = 1, block = true;
      else if (i == natives::index(Id::reduce)) x->fn = Op::REDUCE, block = true;
      else if (i == natives::index(Id::zero_q)) x->fn = Op::ZERO, args = 1;
      else if (i == natives::index(Id::shift)) x->fn = Op::SHIFT, x->index = refs, args = 2;
      else if (refs || !of_values_call(fn)) return nullptr;
      else x->fn = Op::GENERIC, args = spec_arity(series::extra(more_of(fn) + 1));
    } else if (t == T_ACTION) {
      uint32_t i = native::index(fn);
      if (i == A_ABSOLUTE) x->fn = Op::ABS, args = 1;
      else if (i == A_EVEN_Q) x->fn = Op::EVEN, args = 1;
      else if (i == A_ODD_Q) x->fn = Op::ODD, args = 1;
      else if (i == A_SELECT) x->fn = Op::SELECT, args = 2;
      else if (i == A_LENGTH_Q) x->fn = Op::LENGTH, args = 1;
      else if (i == A_PICK) x->fn = Op::NTH, args = 2;
      else if (i == A_APPEND) x->fn = Op::APPEND, x->index = refs, args = 2;
      else if (i == A_COPY) x->fn = Op::COPY, args = 1;
      else if (i == A_MAKE) x->fn = Op::MAKE, args = 2;
      else if (i == A_PUT) x->fn = Op::PUT, args = 3;
      else if (i == A_NEXT || i == A_BACK || i == A_HEAD || i == A_TAIL || i == A_HEAD_Q || i == A_TAIL_Q || i == A_INDEX_Q)
        x->fn = Op::NAV, x->index = static_cast<int32_t>(i), args = 1;
      else if (i == A_AT || i == A_SKIP) x->fn = Op::NAV, x->index = static_cast<int32_t>(i), args = 2;
      else if (refs || !of_values_call(fn)) return nullptr;
      else x->fn = Op::GENERIC, args = spec_arity(series::extra(more_of(fn) + 1));
    } else if (t == T_ROUTINE) {
      const Cell* index = more_of(fn) + 2;
      if (!is_type(index, T_INTEGER)) return nullptr;
      int type = routines::type_test(get_int(index));
      if (type < 0) return nullptr;
      x->fn = Op::TEST;
      x->index = type;
      args = 1;
    } else {
      return nullptr;
    }
    if (args > 3 || !own_spec(fn, args + (block ? 1 : 0), x)) return nullptr;
    if (t != T_ROUTINE && of_values_call(fn)) {
      x->lit = *fn;
      x->by_call = true;
    }
    // Each native is a call with its frame in the interpreter.
    f->worth = true;
    if (args > 0 && !(x->a = expr(cs, pos, n))) return nullptr;
    if (args > 1 && !(x->b = expr(cs, pos, n))) return nullptr;
    if (args > 2 && !(x->c = expr(cs, pos, n))) return nullptr;
    if (!block) return x;
    if (!(x->types[args][T_BLOCK >> 3] & (0x80 >> (T_BLOCK & 7)))) return nullptr;
    if (x->fn == Op::ANY || x->fn == Op::ALL || x->fn == Op::REDUCE) {
      if (!(x->code = block_arg(cs, pos, n, true)) && !(x->fn == Op::REDUCE && (x->code = argument_block(cs, pos, n))))
        return nullptr;
      if (x->fn == Op::REDUCE && x->code->exprs.size() > MAX_SLOTS) return nullptr;
      return x;
    }
    Code* c = pos < n && is_type(cs + pos, T_BLOCK) ? raw(cs + pos) : nullptr;
    if (!c) return nullptr;
    pos++;
    if (op_follows(cs, pos, n)) return nullptr;
    x->code = c;
    const Cell* ks = c->cells.data();
    int32_t kn = static_cast<int32_t>(c->cells.size());
    f->worth = true;
    if (x->fn == Op::CASE) {
      // Pairs of a condition and a block: the block's expressions follow
      // each condition's, as one list.
      for (int32_t k = 0; k < kn;) {
        const Op* cond = expr(ks, k, kn);
        if (!cond || k >= kn || !is_type(ks + k, T_BLOCK)) return nullptr;
        Op* body = op(Op::BLOCK);
        if (!(body->branch[0] = code(ks + k))) return nullptr;
        k++;
        c->exprs.push_back(cond);
        c->exprs.push_back(body);
      }
      return x;
    }
    // switch: the cases are data; each block among them is decoded.
    f->case_lists.emplace_back(static_cast<size_t>(kn), nullptr);
    std::vector<const Code*>& blocks = f->case_lists.back();
    for (int32_t k = 0; k < kn; k++)
      if (is_type(ks + k, T_BLOCK) && !(blocks[static_cast<size_t>(k)] = code(ks + k))) return nullptr;
    x->cases = blocks.data();
    return x;
  }

  // An operator's operation iop, of the native or action fn (called for
  // operands it does not work out in place), with the types fn takes on its
  // left (none when its spec is not yet made: the left operand must then
  // be one it works out).
  Op* operation(int iop, const Cell& fn) {
    Op* x = op(Op::INFIX);
    x->iop = static_cast<uint8_t>(iop);
    x->lit = fn;
    const Cell* cache = more_of(&fn) + 1;
    if (is_type(cache, T_BLOCK) && series::buf(cache)->cell_count() > 0)
      std::memcpy(x->types[0], typeset::bits(series::buf(cache)->cells()), 12);
    return x;
  }

  // Whether a native or action computes a value from its arguments alone:
  // it reads them and what they reach, allocates its value, and changes
  // nothing else (no evaluation, no input or output, no edit, no random
  // state). Called from a run by its function (call_caught), its errors
  // give the run up.
  static bool of_values_call(const Cell* fn) {
    const uint32_t i = native::index(fn);
    if (type_of(fn) == T_ACTION) {
      switch (i) {
        case A_TO: case A_FORM: case A_MOLD: case A_NEGATE: case A_ROUND: case A_EVEN_Q: case A_ODD_Q: case A_COMPLEMENT:
        case A_ABSOLUTE: case A_ADD: case A_DIVIDE: case A_MULTIPLY: case A_POWER: case A_REMAINDER: case A_SUBTRACT:
        case A_AND_T: case A_OR_T: case A_XOR_T: case A_AT: case A_BACK: case A_HEAD: case A_HEAD_Q: case A_INDEX_Q:
        case A_NEXT: case A_SKIP: case A_TAIL: case A_TAIL_Q: case A_COPY: case A_FIND: case A_SELECT: case A_PICK:
        case A_LENGTH_Q:
          return true;
        default:
          return false;
      }
    }
    if (type_of(fn) != T_NATIVE) return false;
    using natives::Id;
    static constexpr Id kOfValues[] = {
        Id::equal_q, Id::not_equal_q, Id::strict_equal_q, Id::lesser_q, Id::greater_q, Id::lesser_or_equal_q,
        Id::greater_or_equal_q, Id::same_q, Id::not_, Id::type_q, Id::union_, Id::intersect, Id::unique,
        Id::difference, Id::exclude, Id::complement_q, Id::dehex, Id::enhex, Id::negative_q, Id::positive_q,
        Id::max_, Id::min_, Id::to_hex, Id::sine, Id::cosine, Id::tangent, Id::arcsine, Id::arccosine,
        Id::arctangent, Id::arctangent2, Id::nan_q, Id::log_2, Id::log_10, Id::log_e, Id::exp_, Id::square_root,
        Id::as_pair, Id::as_point2d, Id::as_point3d, Id::as_money, Id::debase, Id::enbase, Id::checksum,
        Id::sign_q, Id::zero_q};
    for (Id k : kOfValues)
      if (i == natives::index(k)) return true;
    return false;
  }

  // A value and the chain of operators after it.
  const Op* expr(const Cell* cs, int32_t& pos, int32_t n) {
    const Op* left = value(cs, pos, n);
    while (left && pos < n && is_type(cs + pos, T_WORD)) {
      const Cell* w = cs + pos;
      // A word of the call's own is the next expression's first value: it
      // may hold an operator, but reading it then gives the run up (see
      // operand), and the interpreter's run takes the program from the top.
      if (word_context(w) == fctx || inline_of(w)) break;
      const Cell* v = bound_value(w);
      if (!v || !is_type(v, T_OP)) break;  // the next expression's first value
      int iop = integer_op(v);
      if (!iop || !guard(w, v)) return nullptr;
      Op* x = operation(iop, op_function(v));
      x->a = left;
      pos++;
      x->b = value(cs, pos, n);
      if (!x->b) return nullptr;
      left = x;
    }
    return left;
  }

  const Op* value(const Cell* cs, int32_t& pos, int32_t n) {
    if (pos >= n) return nullptr;
    const Cell* v = cs + pos++;
    TypeId t = type_of(v);
    if (t == T_PAREN) {
      const Code* c = code(v);
      if (!c || c->exprs.size() != 1) return nullptr;
      return c->exprs[0];
    }
    if (t == T_PATH) return path(v, cs, pos, n);
    if (t == T_SET_PATH) return set_field(v, cs, pos, n);
    if (t == T_SET_WORD) {
      // A slot of the call written: any other word's context is shared (a
      // block form's outside slot stands for it).
      int32_t i = word_index(v);
      if (const Inline* in = inline_of(v)) {
        if (i < 0 || i >= in->size) return nullptr;
        Op* x = op(Op::SET);
        x->index = in->base + i;
        f->writes = true;
        if (!(x->a = expr(cs, pos, n))) return nullptr;
        kill(v);
        return x;
      }
      if (fctx && word_context(v) == fctx) {
        if (i < 0 || i >= f->slots) return nullptr;
        f->wrote |= uint64_t{1} << i;
      } else if (object_word(v) || shared(v)) {
        Op* x = op(Op::SET_WORD_FIELD);
        x->lit = *v;
        set_type(&x->lit, T_WORD);
        if (!(x->a = expr(cs, pos, n))) return nullptr;
        return x;
      } else if ((i = outside_slot(v, true)) < 0) {
        return nullptr;
      }
      Op* x = op(Op::SET);
      x->index = i;
      f->writes = true;
      if (!(x->a = expr(cs, pos, n))) return nullptr;
      return x;
    }
    if (t != T_WORD) {
      if (!plain_literal(t) || t == T_UNSET) return nullptr;
      Op* x = op(Op::LIT);
      x->lit = *v;
      return x;
    }
    if (own(v)) return slot_read(v);
    if (int32_t k = outside_slot(v, false); k >= 0) return outside_read(k);
    if (object_word(v) || shared(v)) {
      const Cell* val = bound_value(v);
      if (!val || in_types(ACTIVE_TYPES, type_of(val))) return nullptr;
      Op* x = op(Op::FIELD);
      x->lit = *v;
      return x;
    }
    const Cell* val = made_real(bound_value(v));
    if (!val || !guard(v, val)) return nullptr;
    t = type_of(val);
    if (!in_types(ACTIVE_TYPES, t)) {
      Op* x = op(Op::LIT);  // a word holding a plain value: constant for a run
      x->lit = *val;
      return x;
    }
    if (int iop = prefix_op(val)) {
      // add, lesser? ... called by name: the operator's operation on its two
      // arguments, each an expression.
      Op* x = operation(iop, *val);
      if (!(x->a = expr(cs, pos, n)) || !(x->b = expr(cs, pos, n))) return nullptr;
      return x;
    }
    if (t == T_NATIVE) {
      if (native::index(val) == natives::index(natives::Id::return_)) return return_(val, cs, pos, n);
      const Cell* cache = more_of(val) + 1;
      if (is_type(cache, T_BLOCK) && (series::extra(cache) & SPEC_COND)) return conditional(val, cs, pos, n);
    }
    if (t != T_FUNCTION) return native_call(val, cs, pos, n);
    return call(val, cs, pos, n, nullptr, v, true);
  }

  // A call of a function with a form: its fixed arguments, then (a path's
  // call) the arguments of the refinements the path names, in its order.
  // name: the word the call names the function by (a frame's name).
  // inlines: a function with no form may be decoded in place (see Inline).
  Op* call(const Cell* fn, const Cell* cs, int32_t& pos, int32_t n, const Code* path, const Cell* name,
           bool inlines = false) {
    Form* callee = form_of(fn, depth + 1);
    if (!callee) return inlines && !path ? inline_call(fn, cs, pos, n) : nullptr;
    if (callee->building || !callee->constants_known) f->constants_known = false;
    if (callee != f)
      for (const Cell& w : callee->constants) add_constant(w);
    Op* x = op(Op::CALL);
    x->lit = *name;
    f->worth = true;
    x->callee = callee;
    x->argc = static_cast<uint8_t>(callee->arity);
    f->arg_lists.emplace_back();
    std::vector<const Op*>& args = f->arg_lists.back();
    for (int32_t k = 0; k < callee->arity; k++) {
      const Op* a = expr(cs, pos, n);
      if (!a) return nullptr;
      args.push_back(a);
    }
    x->args = args.data();
    if (!path) return x;
    f->ref_lists.emplace_back();
    std::vector<RefArg>& refs = f->ref_lists.back();
    const Cell* cache = more_of(fn) + 1;
    const Cell* spec = series::buf(cache)->cells();
    int32_t size = static_cast<int32_t>(series::buf(cache)->cell_count());
    uint64_t seen = 0;
    for (size_t i = 1; i < path->cells.size(); i++) {
      // The refinement of that name, and its slot: each refinement and
      // argument after the fixed ones takes one, a return marker none.
      const Cell* el = path->cells.data() + i;
      if (!is_type(el, T_WORD)) return nullptr;
      auto [k, slot] = find_refinement(spec, callee->arity, size, symbol::resolve(word_symbol(el)));
      // Unknown or named twice: the interpreter's error to raise.
      if (k == size || slot >= 64 || (seen >> slot & 1)) return nullptr;
      seen |= uint64_t{1} << slot;
      refs.push_back(RefArg{slot, nullptr, {}});
      for (k++; k < size && is_type(spec + k, T_TYPESET); k++) {
        if (arg_class(spec + k) == ArgClass::returns) continue;
        if (arg_class(spec + k) != ArgClass::normal) return nullptr;
        RefArg r{++slot, nullptr, {}};
        std::memcpy(r.types, typeset::bits(spec + k), 12);
        if (!(r.arg = expr(cs, pos, n))) return nullptr;
        refs.push_back(r);
      }
    }
    x->refs = refs.data();
    x->nrefs = static_cast<uint8_t>(refs.size());
    return x;
  }

  // The inline operation of a native or action called by name, when its
  // spec is its own: two ordinary arguments that take every number (a
  // native made with another spec would refuse what the form computes).
  static int prefix_op(const Cell* fn) {
    TypeId t = type_of(fn);
    uint32_t i = native::index(fn);
    int iop = t == T_ACTION   ? (i <= ACTION_COUNT ? kActionIntOp[i] : 0)
              : t == T_NATIVE ? (i <= natives::COUNT ? kNativeIntOp[i] : 0)
                              : 0;
    if (!iop) return 0;
    const Cell* cache = more_of(fn) + 1;
    if (!is_type(cache, T_BLOCK) || (series::extra(cache) & (SPEC_FAST | SPEC_PLAIN | SPEC_ARITY)) != (SPEC_FAST | SPEC_PLAIN | 2))
      return 0;
    const Cell* ts = series::buf(cache)->cells();
    for (int k = 0; k < 2; k++)
      for (TypeId n : {T_INTEGER, T_FLOAT, T_PERCENT})
        if (!accepts(ts + k, n)) return 0;
    return iop;
  }

  // either, if and unless with their own specs: a condition, then literal
  // blocks.
  const Op* conditional(const Cell* fn, const Cell* cs, int32_t& pos, int32_t n) {
    const Cell* cache = more_of(fn) + 1;
    if (!is_type(cache, T_BLOCK) || !(series::extra(cache) & SPEC_COND)) return nullptr;
    uint32_t index = native::index(fn);
    Op* x = op(Op::COND);
    x->cond = natives::conditional_of(index);
    x->a = expr(cs, pos, n);
    if (!x->a) return nullptr;
    int blocks = x->cond == natives::Conditional::either ? 2 : 1;
    for (int k = 0; k < blocks; k++) {
      if (pos >= n || !is_type(cs + pos, T_BLOCK) || !(x->branch[k] = code(cs + pos))) return nullptr;
      pos++;
    }
    // An operator after the last block would take the block as its left
    // operand, as the conditional's argument: the interpreter's to run.
    if (pos < n && is_type(cs + pos, T_WORD) && word_context(cs + pos) != fctx && !inline_of(cs + pos)) {
      const Cell* v = bound_value(cs + pos);
      if (v && is_type(v, T_OP)) return nullptr;
    }
    return x;
  }

  // A return, whose value is its argument's: only where that value is the
  // body's anyway (see tail_only), so that it needs no way out of the run.
  const Op* return_(const Cell* fn, const Cell* cs, int32_t& pos, int32_t n) {
    const Cell* cache = more_of(fn) + 1;
    if (!is_type(cache, T_BLOCK) || (series::extra(cache) & (SPEC_FAST | SPEC_PLAIN | SPEC_ARITY)) != (SPEC_FAST | SPEC_PLAIN | 1))
      return nullptr;
    if (!returns) return nullptr;  // out of the block's caller, or at the top level
    Op* x = op(Op::RETURN);
    x->a = expr(cs, pos, n);
    if (!x->a) return nullptr;
    f->worth = true;
    return x;
  }

  // An inlined function's argument k set: it holds the literal block no
  // longer.
  void kill(const Cell* w) {
    for (Inline& in : inlines)
      if (in.ctx == word_context(w) && word_index(w) < in.arity) in.known &= ~(uint32_t{1} << word_index(w));
  }

  // The literal block an inlined function's argument still holds, named by
  // the word at pos: its code, decoded as the caller's (a return in it
  // would end the caller, not the inlined function: left to the
  // interpreter). Null otherwise.
  const Code* argument_block(const Cell* cs, int32_t& pos, int32_t n) {
    if (pos >= n || !is_type(cs + pos, T_WORD)) return nullptr;
    const Inline* in = inline_of(cs + pos);
    const int32_t k = word_index(cs + pos);
    if (!in || k < 0 || k >= in->arity || !(in->known >> k & 1) || in->loops != loops) return nullptr;
    const Cell block = in->blocks[k];
    pos++;
    const bool r = std::exchange(returns, false);
    const Code* c = code(&block);
    returns = r;
    if (!c || op_follows(cs, pos, n)) return nullptr;
    return c;
  }

  // A call of fn, which has no form of its own, decoded in place (see
  // Inline) when one argument at least is a literal block: its body's
  // words registers of this form's frame.
  Op* inline_call(const Cell* fn, const Cell* cs, int32_t& pos, int32_t n) {
    if (fn->header & (HDR_TRACE | HDR_NO_TRACE) || inlines.size() >= 2 || function::is_shared(fn)) return nullptr;
    const Cell* more = more_of(fn);
    const Cell* cache = more + 1;
    if (!is_type(more, T_BLOCK) || !is_type(cache, T_BLOCK)) return nullptr;
    const uint32_t summary = series::extra(cache);
    const int32_t arity = spec_arity(summary);
    constexpr uint32_t optional = SPEC_COUNTS | SPEC_NOT_COMPILED | SPEC_ANY | SPEC_REFINE | SPEC_RAN;
    if ((summary & ~optional) != (SPEC_FAST | SPEC_PLAIN) || arity > MAX_ARITY) return nullptr;
    const Node ctx = function::context_of(fn);
    if (ctx == fctx) return nullptr;
    for (const Inline& in : inlines)
      if (in.ctx == ctx) return nullptr;
    SeriesBuf* sb = series::buf(cache);
    const Cell* spec = sb->cells();
    std::vector<Cell> fixed;
    each_start(spec, arity, static_cast<int32_t>(sb->cell_count()), [&fixed](const Cell& v) { fixed.push_back(v); });
    Inline in{ctx, f->slots + f->extra, arity + static_cast<int32_t>(fixed.size()), arity, loops, 0, {}};
    if (in.base + in.size > MAX_SLOTS) return nullptr;
    f->extra += in.size;
    f->ref_lists.emplace_back();
    std::vector<RefArg>& starts = f->ref_lists.back();
    for (int32_t k = 0; k < arity; k++) {
      RefArg r{in.base + k, expr(cs, pos, n), {}};
      if (!r.arg) return nullptr;
      std::memcpy(r.types, typeset::bits(spec + k), 12);
      if (r.arg->kind == Op::LIT) {
        if (!accepts(spec + k, type_of(&r.arg->lit))) return nullptr;
        if (is_type(&r.arg->lit, T_BLOCK)) in.known |= uint32_t{1} << k, in.blocks[k] = r.arg->lit;
      }
      starts.push_back(r);
    }
    if (!in.known) return nullptr;
    for (size_t k = 0; k < fixed.size(); k++) {
      Op* v = op(Op::LIT);
      v->lit = fixed[k];
      starts.push_back(RefArg{in.base + arity + static_cast<int32_t>(k), v, {}});
    }
    share_sets(more);
    inlines.push_back(in);
    const bool r = std::exchange(returns, true);
    const Code* body = code(more);
    returns = r;
    inlines.pop_back();
    if (!body) return nullptr;
    Op* x = op(Op::INLINE);
    x->branch[0] = body;
    x->refs = starts.data();
    x->nrefs = static_cast<uint8_t>(starts.size());
    x->argc = static_cast<uint8_t>(arity);
    f->inlined.push_back(Form::Body{callable::more_node(fn), *more});
    f->worth = true;
    return x;
  }

  // The live form of a function! value, decoded now if it has none yet.
  static Form* form_of(const Cell* fn, int depth);
  // A loop body's form, decoded now.
  static Form* block_form(const Cell* body, Node fctx, bool rounds = false, const Cell* word = nullptr);
};

void mark_tail(const Code* c);

// Marks the returns whose value is where the body's goes, with the body's
// end right after: as its last expression, the last of a conditional's
// branch standing there, or the value of such a return. Any other return
// jumps to the end.
void mark_tail(const Op* x) {
  switch (x->kind) {
    case Op::RETURN:
      x->tail = true;
      mark_tail(x->a);
      break;
    case Op::COND:
      mark_tail(x->branch[0]);
      if (x->branch[1]) mark_tail(x->branch[1]);
      break;
    case Op::BLOCK:
      mark_tail(x->branch[0]);
      break;
    default:
      break;
  }
}

void mark_tail(const Code* c) {
  if (!c->exprs.empty()) mark_tail(c->exprs.back());
}

// A stamp or the binding epoch turning over could make an old form's
// stamps match by chance: every form goes at the next run's start (not now:
// one may be running).
const bool wrap_hooked = (stamp::on_wrap([] { forms_collections = collector::collections - 1; }), true);

void reset() {
  shared_words.clear();
  // Tables that hold nothing yet (the first run after a start from a heap
  // image, whose collections count never matches) are left untouched: their
  // pages are not even mapped in yet.
  forms_collections = collector::collections;
  if (entries.empty() && block_entries.empty() && rounds_entries.empty() && forms.empty()) return;
  slots = {};
  entries.clear();
  rounds_entries.clear();
  rounds_slots = {};
  block_slots = {};
  block_entries.clear();
  forms.clear();
}

Form* Decoder::form_of(const Cell* fn, int depth) {
  if (function::is_shared(fn)) [[unlikely]] return nullptr;  // its callers make it real first
  Entry& e = entries[callable::more_node(fn)];
  if (e.form && !e.form->dead) return e.form;
  const bool outdated = e.form && e.form->outdated;
  if (outdated && e.tries > 0) e.tries--;
  // A function that failed to decode, or whose form gave up, is tried again
  // at its 2nd, 4th, 8th... call, a few times at most. A callee is tried
  // whenever its caller is: its own calls' count must not fail the caller.
  if (depth == 0 && !outdated) {
    e.calls++;
    if (e.calls & (e.calls - 1)) return nullptr;
  }
  if (e.tries >= MAX_TRIES || depth > MAX_NESTED_COMPILES) return nullptr;
  // A try that fails only because some callee has not been called yet is
  // not counted: a function first called deep, before the functions it
  // calls have run, would spend its tries on the way down and stay
  // undecoded for good.
  bool outer_not_called = std::exchange(not_yet_called, false);
  struct Restore {
    bool& flag;
    bool outer;
    ~Restore() { flag = flag || outer; }
  } restore{not_yet_called, outer_not_called};
  e.tries++;
  e.form = nullptr;
  if (fn->header & (HDR_TRACE | HDR_NO_TRACE)) return nullptr;
  const Cell* more = more_of(fn);
  const Cell* cache = more + 1;
  if (!is_type(more, T_BLOCK)) return nullptr;
  if (!is_type(cache, T_BLOCK)) {
    // Never called yet (its call cache is made at its first call): a
    // caller may try again once it has been.
    not_yet_called = true;
    e.tries--;
    return nullptr;
  }
  uint32_t summary = series::extra(cache);
  int32_t arity = spec_arity(summary);
  constexpr uint32_t optional = SPEC_COUNTS | SPEC_NOT_COMPILED | SPEC_ANY | SPEC_REFINE | SPEC_RAN;
  if ((summary & ~optional) != (SPEC_FAST | SPEC_PLAIN) || arity > MAX_ARITY) return nullptr;
  forms.emplace_back();
  Form* f = &forms.back();
  f->more = callable::more_node(fn);
  f->arity = arity;
  // The context's slots: the arguments, then refinements and their
  // arguments, then the locals, which the interpreter's call pushes too.
  int32_t slots = arity;
  {
    SeriesBuf* b = series::buf(cache);
    const Cell* c = b->cells();
    int32_t n = static_cast<int32_t>(b->cell_count());
    if (!(summary & SPEC_ANY)) {
      f->typed = true;
      for (int32_t k = 0; k < arity; k++) std::memcpy(f->types[k], typeset::bits(c + k), 12);
    }
    each_start(c, arity, n, [f](const Cell& v) { f->fixed.push_back(v); });
    slots += static_cast<int32_t>(f->fixed.size());
    f->slots = slots;
    if (slots > MAX_SLOTS) {
      f->dead = true;
      e.form = nullptr;
      return nullptr;
    }
  }
  e.form = f;  // a recursive call finds it (the map keeps its entries in place)
  share_sets(more);
  Decoder d{f, function::context_of(fn), depth};
  f->top = d.code(more);
  f->building = false;
  if (!f->top) {
    f->dead = true;
    e.form = nullptr;
    if (not_yet_called) e.tries--;
    return nullptr;
  }
  f->cells_per_level = 4 * d.cells + 8 + slots;
  for (size_t k = 0; k < f->fixed.size(); k++)
    if (f->read >> (f->arity + static_cast<int32_t>(k)) & 1) f->inits.push_back({f->arity + static_cast<int32_t>(k), f->fixed[k]});
  return f;
}

Form* Decoder::block_form(const Cell* body, Node fctx, bool rounds, const Cell* word) {
  forms.emplace_back();
  Form* f = &forms.back();
  f->block = true;
  f->fctx = fctx;
  f->slots = fctx ? context::size(fctx) : 0;
  if (f->slots > MAX_SLOTS) return nullptr;
  Decoder d{f, fctx, 0};
  // A return leaves the function the loop runs in, as the loop raises it
  // after the run (at the top level there is none: the interpreter's error).
  d.returns = fctx != 0;
  if (word) {
    // repeat's word: a slot the body reads as its own, written each round.
    if (fctx && word_context(word) == fctx) {
      f->counter = word_index(word);
      if (f->counter < 0 || f->counter >= f->slots) return nullptr;
      f->wrote |= uint64_t{1} << f->counter;
      f->read |= uint64_t{1} << f->counter;
    } else if ((word_context(word) && context::on_stack(word_context(word))) || (f->counter = d.outside_slot(word, true)) < 0) {
      return nullptr;
    }
  }
  f->top = d.code(body);
  f->building = false;
  if (!f->top) return nullptr;
  // A field stored through a path while a copy of some context's word
  // stands in a slot could be that word's: the copy would hide the store.
  if (f->sets_fields)
    for (const Form::Outside& o : f->outside)
      if (word_context(&o.word) != context::global()) return nullptr;
  // A word the body sets that a form it calls takes for a constant would
  // hold its old value in that call.
  for (const Form::Outside& o : f->outside) {
    if (!o.set) continue;
    if (!f->constants_known) return nullptr;
    for (const Cell& c : f->constants)
      if (word_context(&c) == word_context(&o.word) && word_index(&c) == word_index(&o.word)) return nullptr;
  }
  // A run's loads and checks cost about what a few operations do in the
  // interpreter: a short body of operators is left to it.
  // Rounds run one after another pay the checks once.
  if (!rounds && !f->worth && f->op_count < 12) return nullptr;
  f->cells_per_level = 4 * d.cells + 8 + f->slots;
  return f;
}

inline bool same_cell(const Cell* a, const Cell* b) {
  uint64_t x[2], y[2];
  std::memcpy(x, a, sizeof x);
  std::memcpy(y, b, sizeof y);
  return x[0] == y[0] && x[1] == y[1];
}

// Whether the functions f inlined have the bodies they had. Out of line:
// check is the loop's at each call.
[[gnu::noinline]] bool bodies_hold(const Form* f) {
  for (const Form::Body& b : f->inlined)
    if (std::memcmp(buf_of(b.more)->data(), &b.body, sizeof(Cell)) != 0) return false;
  return true;
}

// Whether the form still says what the body does: its blocks hold the cells
// it was decoded from and its words the values they held.
[[gnu::noinline]] bool check(Form* f) {
  if (!f->block) {
    const Cell* more = reinterpret_cast<const Cell*>(buf_of(f->more)->data());
    if (std::memcmp(more, &f->top->cell, sizeof(Cell)) != 0) return false;  // the body block
  }
  if (!f->inlined.empty() && !bodies_hold(f)) return false;
  // No stamp handed out since the last check: no block changed.
  if (stamp::clock != f->clock) {
    for (const Form::Seen& c : f->seen)
      if (stamp::of(c.node) != c.stamp) return false;
  }
  for (const Guard& g : f->plain) {
    const Cell* v = bound_value(&g.word);
    if (!v || !same_cell(v, &g.value)) {
      share(&g.word);  // it changes: read as it is at the time from now on
      f->outdated = true;
      return false;
    }
  }
  for (const Form::FieldGuard& g : f->methods)
    if (!same_cell(context::store_values(g.ctx) + g.index, &g.value)) return false;
  if (f->epoch != stamp::bindings()) {
    for (const Guard& g : f->guards) {
      const Cell* v = bound_value(&g.word);
      if (!v || !same_cell(v, &g.value)) return false;
    }
    f->epoch = stamp::bindings();
  }
  f->clock = stamp::clock;
  return true;
}

// A PATH's value from its head's value v, or of its head in a slot (args
// the slots): false where the interpreter's path step would fail or call.
[[gnu::noinline]] bool path_from(const Op* x, const Cell* v, const Cell* args, Cell* out);
bool path(const Op* x, Cell* args, Cell* out);

// The cell a PICK reads in a block or paren argument (none out of range),
// as it lies; null for any other value, which path reads.
[[gnu::always_inline]] inline const Cell* pick_cell(const Op* x, const Cell* args) {
  const Cell* v = args + x->index;
  TypeId vt = type_of(v);
  if (vt != T_BLOCK && vt != T_PAREN) [[unlikely]] return nullptr;
  return series::pick_cell(v, get_int(&x->lit));
}

inline bool accepts_type(const uint8_t* ts, const Cell* v) {
  int t = type_of(v);
  return ts[t >> 3] & (0x80 >> (t & 7));
}

// A path read as the interpreter's path step reads it, when that can
// neither fail nor call: a block's cell (none out of range), a text's
// character (as pick takes it) or an object's field holding a value.
[[gnu::noinline]] bool path_from(const Op* x, const Cell* v, const Cell* args, Cell* out) {
  const Cell* cs = x->code->cells.data();
  Cell text;
  for (size_t k = 1, n = x->code->cells.size(); k < n; k++) {
    const Cell* e = cs + k;
    if (is_type(e, T_GET_WORD)) {
      e = args + word_index(e);
      if (!is_type(e, T_INTEGER)) return false;
    }
    TypeId vt = type_of(v), et = type_of(e);
    if ((vt == T_BLOCK || vt == T_PAREN) && et == T_INTEGER) {
      v = series::pick_cell(v, series::pick_offset(get_int(e)));
    } else if ((vt == T_STRING || vt == T_FILE || vt == T_URL || vt == T_TAG || vt == T_EMAIL) && et == T_INTEGER) {
      text = *v;
      v = series::pick(&text, get_int(e), &text);
    } else if (vt == T_OBJECT && et == T_WORD) {
      Node ctx = object::context_of(v);
      int32_t index = k == 1 ? field_of(x, ctx, e) : object::path_field(ctx, e);
      if (index < 0) return false;  // the interpreter's error to raise
      v = context::values(ctx) + index;
    } else {
      return false;
    }
  }
  // A callable is called, unset! raises: the interpreter's to do.
  if (in_types(ACTIVE_TYPES, type_of(v))) return false;
  *out = *v;
  return true;
}

bool path(const Op* x, Cell* args, Cell* out) { return path_from(x, args + x->a->index, args, out); }

// Whether a native's value is worked out from its argument values alone
// (none of a literal block of code, no loop).
constexpr bool of_values(Op::Fn fn) {
  return fn != Op::ANY && fn != Op::ALL && fn != Op::CASE && fn != Op::SWITCH && fn != Op::REDUCE && fn < Op::WHILE;
}

// What a run makes in place (make, append, put, copy, reduce) may find no
// room: the memory manager then raises no-memory. Before the first of them
// a try frame of the run's own is pushed, so that the error lands there and
// not beyond the run (exec_guarded): the run is given up, and the walker's
// run of the round raises the error in its place, after the round's stores
// before it. The frame is popped when the run ends.
struct RunTry {
  bool pushed = false;
  uint32_t cycles = 0;  // the cycle stack's depth when it was pushed
};
RunTry run_try;

[[gnu::noinline, gnu::cold]] void push_run_try() {
  static const Cell name = anon_word();  // a word of no context: it lasts
  run_try.cycles = cycles::depth();
  stack::mark_try(&name);
  run_try.pushed = true;
}
[[gnu::always_inline]] inline void before_making() {
  if (!run_try.pushed) [[unlikely]] push_run_try();
}
// The frame popped (a run pushes no cells: the top is where it was).
inline void pop_run_try() {
  if (!run_try.pushed) return;
  Cell* top = stack::top();
  stack::unwind();
  stack::set_top(top);
  run_try.pushed = false;
}

// A native of_values takes, from its argument values a and b (copies: out
// may be where either lay) and c (put's value, in a register of its own).
[[gnu::always_inline]] inline bool native_of(const Op* x, Cell a, Cell b, const Cell* c, Cell* out) {
  switch (x->fn) {
    case Op::NOT:
      *out = natives::unary_of(natives::Unary::not_, &a) ? fixed_true : fixed_false;
      return true;
    case Op::TEST:
      *out = is_type(&a, static_cast<TypeId>(x->index)) ? fixed_true : fixed_false;
      return true;
    case Op::SHIFT:
      // Of two integers; anything else is the native's to refuse.
      if (!is_type(&a, T_INTEGER) || !is_type(&b, T_INTEGER)) return false;
      *out = integer::make_cell(natives::shift_of(get_int(&a), get_int(&b), x->index & 1, x->index & 2));
      return true;
    case Op::EVEN:
    case Op::ODD: {
      // Of an integer; any other number is the action's to answer.
      int r = natives::unary_of(x->fn == Op::ODD ? natives::Unary::odd : natives::Unary::even, &a);
      if (r < 0) return false;
      *out = r ? fixed_true : fixed_false;
      return true;
    }
    case Op::ABS:
      // INT_MIN's overflow is the action's to raise.
      if (is_type(&a, T_INTEGER) && get_int(&a) != INT32_MIN) {
        *out = a;
        integer::set_whole(out, integer::abs(get_int(&a)));
        return true;
      }
      if (is_type(&a, T_FLOAT)) {
        *out = a;
        put_double_whole(out, float_::abs(get_double(&a)));
        return true;
      }
      return false;
    case Op::ZERO:
      // Of a number, char or time; other types are the native's.
      switch (type_of(&a)) {
        case T_INTEGER: case T_CHAR: case T_FLOAT: case T_PERCENT: case T_TIME:
          *out = natives::zero_of(&a) ? fixed_true : fixed_false;
          return true;
        default: return false;
      }
    case Op::NTH: {
      // A block's or a text's element by an integer, as the action picks
      // it; a callable or unset! element, which pick answers as it is, is
      // the interpreter's.
      TypeId t = type_of(&a);
      if ((t != T_BLOCK && t != T_PAREN && t != T_STRING && t != T_FILE && t != T_URL && t != T_TAG && t != T_EMAIL) ||
          !is_type(&b, T_INTEGER))
        return false;
      const Cell* v = series::pick(&a, get_int(&b), &b);
      if (in_types(ACTIVE_TYPES, type_of(v))) return false;
      *out = *v;
      return true;
    }
    case Op::LENGTH:
      switch (type_of(&a)) {
        case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL: case T_BINARY: case T_BLOCK: case T_PAREN:
          *out = integer::make_cell(series::length_from(series::head(&a), series::buffer_length(&a)));
          return true;
        case T_MAP: *out = integer::make_cell(map::length(&a)); return true;
        case T_NONE: *out = fixed_none; return true;
        default: return false;
      }
    case Op::MIN:
    case Op::MAX:
      // Of two integers; other values are the native's.
      if (!is_type(&a, T_INTEGER) || !is_type(&b, T_INTEGER)) return false;
      *out = *natives::min_max_of(x->fn == Op::MAX, &a, &b);
      return true;
    case Op::APPEND: {
      // One value onto a string or block, as append's own way for it takes
      // it: any other case is the action's.
      const TypeId t = type_of(&a);
      if ((t != T_STRING && t != T_BLOCK) || memory::allocated - run_allocated > kRunBytes) return false;
      note_append(&a);
      before_making();
      if (t == T_STRING ? !string::append_plain(&a, &b) : !block::append_plain(&a, &b, x->index)) return false;
      *out = a;
      return true;
    }
    case Op::COPY:
      if (!is_type(&a, T_STRING) || memory::allocated - run_allocated > kRunBytes) return false;
      before_making();
      actions::direct::copy(&a, out, nullptr, 0, nullptr);
      return true;
    case Op::MAKE: {
      // string! or block! of a size.
      if (!is_type(&a, T_DATATYPE) || !is_type(&b, T_INTEGER) || get_int(&b) < 0 ||
          memory::allocated - run_allocated > kRunBytes)
        return false;
      const int t = datatype::id_of(&a);
      before_making();
      if (t == T_STRING) string::make_typed(out, get_int(&b), 1, T_STRING);
      else if (t == T_BLOCK) set_unset(out), block::make_at(out, get_int(&b) < 1 ? 1 : get_int(&b));
      else return false;
      return true;
    }
    case Op::NAV:
      // Of the series the navigation actions take alike; at and skip by an
      // integer.
      switch (type_of(&a)) {
        case T_BLOCK: case T_PAREN: case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL: case T_BINARY: break;
        default: return false;
      }
      switch (x->index) {
        case A_NEXT: series::xs_skip(&a, 1); break;
        case A_BACK: series::step_back(&a); break;
        case A_HEAD: series::set_head(&a, 0); break;
        case A_TAIL: series::set_head(&a, series::buffer_length(&a)); break;
        case A_HEAD_Q: *out = series::head(&a) == 0 ? fixed_true : fixed_false; return true;
        case A_TAIL_Q: *out = series::xs_tail_q(&a) ? fixed_true : fixed_false; return true;
        case A_INDEX_Q: *out = integer::make_cell(series::head(&a) + 1); return true;
        default:
          if (!is_type(&b, T_INTEGER)) return false;
          series::set_head(&a, series::index_by(&a, get_int(&b), x->index == A_AT));
      }
      *out = a;
      return true;
    case Op::PUT:
      // Into a map, by a key of a type a map takes, as the action puts it.
      if (!is_type(&a, T_MAP) || !map::valid_key(type_of(&b)) || in_types(ACTIVE_TYPES, type_of(c)) ||
          !accepts_type(x->types[2], c) || memory::allocated - run_allocated > kRunBytes)
        return false;
      note_put(&a, &b);
      before_making();
      map::set(&a, &b, c, false, &b);
      *out = *c;
      return true;
    case Op::SELECT: {
      // A word in a block, any key in a map.
      if (!(is_type(&a, T_BLOCK) && is_type(&b, T_WORD)) && !is_type(&a, T_MAP)) return false;
      const Cell* r = natives::select_in(&a, &b);
      if (in_types(ACTIVE_TYPES, type_of(r))) return false;
      *out = *r;
      return true;
    }
    default:
      return false;
  }
}

// A store into an object's field, kept in the undo list.
[[gnu::always_inline]] inline void store_field(Node ctx, int32_t index, const Cell* value) {
  const Cell* word = buf_of(context::words_node(ctx))->cells() + index;
  undo.push_back(Undo{Undo::FIELD, (word->header & HDR_CHANGED) != 0, index, ctx, 0, context::store_values(ctx)[index]});
  context::store_direct(ctx, index, value);
}

// The stores of a run given up, taken back in turn.
void take_back() {
  for (size_t k = undo.size(); k-- > 0;) {
    const Undo& u = undo[k];
    switch (u.kind) {
      case Undo::APPENDED: {
        SeriesBuf* b = buf_of(u.node);
        if (type_of(&u.old) == T_BLOCK) stamp::bump(u.node);
        b->tail = b->head + static_cast<Off>(u.index);
        break;
      }
      case Undo::MAP_VALUE: {
        // A key revived goes back to removed.
        Cell* v = buf_of(u.node)->cells() + u.index + 1;
        if (map::removed(&u.old) && !map::removed(v)) hashtable::table(u.node2)->count--;
        *v = u.old;
        break;
      }
      case Undo::MAP_KEY:
        // The entry stays, removed, as remove leaves one: a put of the key
        // again revives it in its place.
        hashtable::delete_key(u.node2, buf_of(u.node)->cells() + u.index);
        break;
      case Undo::FIELD: {
        Cell* slot = context::store_values(u.node) + u.index;
        stamp::note_set(slot, &u.old);
        *slot = u.old;
        Cell* word = buf_of(context::words_node(u.node))->cells() + u.index;
        if (!u.changed) word->header &= ~HDR_CHANGED;
        break;
      }
    }
  }
  undo.clear();
}

constexpr uint16_t MAX_REST = 1024;

// A run of f gave up on its values: see Form::rest.
void give_up(Form* f) {
  f->backoff = f->backoff ? static_cast<uint16_t>(std::min<int>(2 * f->backoff, MAX_REST)) : 1;
  f->rest = f->backoff;
}

// Whether f may run in this run: no Ctrl-C waiting (the interpreter's run
// of the call answers it), and f checked, once a run (a form whose check
// fails is dead).
[[gnu::always_inline]] inline bool admitted(Form* f) {
  if (interrupt::is_pending()) [[unlikely]] return false;
  if (f->checked != run_id) [[unlikely]] {
    if (f->dead || !check(f)) {
      f->dead = true;
      return false;
    }
    f->checked = run_id;
  }
  return true;
}

// --- Code -------------------------------------------------------------------
//
// A form's operations are run from a flat code over registers: each
// operation (a call between forms, a conditional or loop as jumps, a set,
// an operator, a native of values, a path read or set) becomes one or more
// instructions, and a call pushes a record and goes on in the callee's code
// in the same loop, so a recursion of forms takes no C++ stack. A frame's
// registers are its slots, then its temporaries; a callee's frame begins
// at its caller's first free temporary, its arguments computed there.

// The form of the function a method call x finds in the field of the
// object o, as the interpreter's way in finds it (decoded at its first call
// here); null when there is none, or when it takes another number of
// arguments than x (it would have taken other values). Out of line: the
// loop's own code stays small.
[[gnu::noinline]] Form* method_callee(const Op* x, const Cell* o) {
  if (!is_type(o, T_OBJECT)) [[unlikely]] return nullptr;
  const Node ctx = object::context_of(o);
  const int32_t index = field_of(x, ctx, &x->code->cells[1]);
  if (index < 0) [[unlikely]] return nullptr;
  const Cell* fn = made_real(context::values(ctx) + index);
  if (!is_type(fn, T_FUNCTION)) [[unlikely]] return nullptr;
  const Node more = callable::more_node(fn);
  Slot& s = slots[spot(more)];
  Form* f = s.form;
  if (s.more != more || !f || f->dead) [[unlikely]] {
    const bool outer = std::exchange(not_yet_called, false);
    const size_t shared_before = shared_words.size();
    f = Decoder::form_of(fn, 1);
    not_yet_called = outer;
    // A word it sets that the run's forms may hold for a constant: this
    // run gives up, the next ones are decoded afresh.
    if (!f || shared_words.size() != shared_before) return nullptr;
    s = Slot{more, f};
  }
  return f->arity == x->argc ? f : nullptr;
}

// Whether an operator's function takes the value on its left, where its
// operation is not worked out in place (a date, a character...): a
// callable, an operator, unset! or a port is the interpreter's.
inline bool operand_taken(const Op* x, const Cell* v) {
  return !in_types(ACTIVE_TYPES, type_of(v)) && !is_type(v, T_PORT) && accepts_type(x->types[0], v);
}

// A native's call by its function from a run (call_caught): false, having
// called nothing, where collections are not held off (a leaf form's run
// from a sort: such a form calls nothing) or the run has allocated enough.
inline bool call_held(const Cell* fn, const Cell* args, int count, Cell* out) {
  if (collector::enabled || memory::allocated - run_allocated > kRunBytes) return false;
  return call_caught(fn, args, count, out);
}

// An operator on values apply_inline does not take, by its function, as
// the interpreter calls it: false when it raised an error (the interpreter
// raises it in its place) or took what a run cannot. The value replaces
// the left operand. Out of line: the loop's own code stays small.
[[gnu::noinline]] bool operate(const Op* x, Cell* left, const Cell* right) {
  if (!x || !operand_taken(x, left) || in_types(ACTIVE_TYPES, type_of(right)) || is_type(right, T_PORT)) return false;
  const Cell args[2] = {*left, *right};
  return call_held(&x->lit, args, 2, left);
}

// A native or action of values (Op::by_call) called by its function for
// arguments native_of does not take: a port or an object is the
// interpreter's (an action of one may run its code).
[[gnu::noinline]] bool call_native(const Op* x, const Cell* a, const Cell* b, const Cell* c, Cell* out) {
  const Cell args[3] = {x->a ? *a : fixed_none, x->b ? *b : fixed_none, x->c ? *c : fixed_none};
  for (int k = 0; k < x->argc; k++)
    if (is_type(args + k, T_PORT) || is_type(args + k, T_OBJECT)) return false;
  // to makes a value of the datatype it is given: only of those that take
  // no code and add no word.
  if (type_of(&x->lit) == T_ACTION && native::index(&x->lit) == A_TO) {
    if (!is_type(args, T_DATATYPE)) return false;
    switch (datatype::id_of(args)) {
      case T_INTEGER: case T_FLOAT: case T_PERCENT: case T_MONEY: case T_CHAR: case T_LOGIC: case T_STRING: case T_FILE:
      case T_URL: case T_TAG: case T_EMAIL: case T_BINARY: case T_ISSUE: case T_PAIR: case T_TUPLE: case T_DATE:
      case T_TIME:
        break;
      default:
        return false;
    }
  }
  return call_held(&x->lit, args, x->argc, out);
}

// Whether the ordering iop holds between two floats, as apply_inline makes
// it (with a NaN it holds neither way); -1 for an equality, which is the
// general way's. Out of line: the loop's own code stays small.
[[gnu::noinline]] int float_order(int iop, const Cell* l, const Cell* r) {
  if ((iop & 7) == (INT_EQ & 7) || (iop & 7) == (INT_NE & 7) || (iop & INT_STRICT)) return -1;
  const double x = get_double(l), y = get_double(r);
  if (std::isnan(x) || std::isnan(y)) return 0;
  return (iop >> ((x > y) - (x < y) + 1)) & 1;
}

struct Ins {
  // VALUE: the place an operation's instruction is made in (each is made
  // another kind). LIT and ARG: a literal and a slot's value. INFIX: an
  // operator on a and b, each a register or (-1) the literal at ka or kb;
  // ARITH the same for one that is no division, two integers worked out
  // first.
  // POLL: a Ctrl-C waiting gives the run up (the interpreter's run answers
  // it). TRUTH: a while's condition; false goes on at to[0], true at to[1].
  // COUNT and NEXT: loop's and repeat's rounds, a the count, then the
  // rounds, then the rounds run (NEXT: b repeat's slot or -1; done, it goes
  // on at to[0], else at to[1]). ITER and STEP: foreach's rounds, a the
  // block, then the position of the next value, which STEP sets slot b to
  // (done, it goes on at to[0], else at to[1]).
  // ANY_ALL: an expression of any (b 0) or all (b 1) just worked out into
  // a: a true one for any, a false one for all, ends the walk (at to[0]).
  // LEFT: an operator's left operand in a, which it must take in place.
  // TYPE: a value in a of a type ts takes: an argument checked as it is
  // taken, before the next ones run.
  // REDUCE: a block of the b values from register a.
  // GET, PUT: the PATH or SET_FIELD x of a slot a and a word: an object's
  // field read, or set to the value in dst.
  // TEST: a COND whose condition is the comparison iop of a and b, as
  // ARITH takes them (t: a register for it when worked out the long way).
  // NATIVE: the native x of values (of_values) a and b, each a register or
  // the literal at ka or kb. FIELD, FIELD_SET: the word of an object's
  // context x->lit read, or set to the value in dst.
  // SWITCH: switch's choice for the value in a among x's cases: where the
  // block found goes on (f->targets from t, by the block's cell), or none
  // into dst and on at to[0].
  // MOVE: the value in a copied to dst. PICK: the PICK x (a/3). PATH: the
  // PATH x from its head's value in a.
  // METHOD: a CALL whose callee is the function the field of x's path
  // holds in the object in t.
  // ADD .. TEST_K: an ARITH (or TEST) whose left operand is a register,
  // by its operation (CMP: a comparison, BIT: and, or, xor), its right one
  // a register or (_K) the literal at kb: two integers, or two floats where
  // the operation takes them, worked out in place, anything else as INFIX.
  enum Kind : uint8_t { VALUE, LIT, ARG, SET, INFIX, ARITH, COND, JUMP, CALL, RET, POLL, TRUTH, COUNT, NEXT, ANY_ALL,
                        LEFT, TYPE, REDUCE, GET, PUT, TEST, NATIVE, FIELD, FIELD_SET, SWITCH, ADD, ADD_K, SUB, SUB_K,
                        MUL, MUL_K, CMP, CMP_K, BIT, BIT_K, TEST_R, TEST_K, METHOD, MOVE, PICK, PATH, ITER, STEP,
                        EXIT };
  Kind kind = VALUE;
  uint8_t iop = 0;                                     // INFIX
  natives::Conditional cond = natives::Conditional::either;  // COND
  int32_t a = 0, b = 0;  // INFIX: operands; SET: the slot; COND: the condition; CALL: the callee's frame
  int32_t dst = 0;       // the register the value goes to
  int32_t t = 0;         // TEST: see above
  int32_t to[3] = {};    // COND: where no branch, the first and the second go on; JUMP: to[0]
  const Op* x = nullptr;  // VALUE: the operation; CALL: the call
  const Cell* ka = nullptr;  // LIT: the value; INFIX: see above
  const Cell* kb = nullptr;
  const uint8_t* ts = nullptr;  // TYPE: the typeset
};

// An operator's instruction: its value, never unset!, into dst; on
// anything but a success it writes nothing.
constexpr bool arith(Ins::Kind k) { return k == Ins::ARITH || k == Ins::INFIX || (k >= Ins::ADD && k <= Ins::BIT_K); }

// How many of its to[] an instruction may go on at instead of the next one
// (SWITCH's cases lie in the form's table; only either has a third way).
constexpr int jumps_of(const Ins& i) {
  switch (i.kind) {
    case Ins::JUMP: case Ins::ANY_ALL: case Ins::SWITCH:
      return 1;
    case Ins::TRUTH: case Ins::NEXT: case Ins::STEP:
      return 2;
    case Ins::COND: case Ins::TEST: case Ins::TEST_R: case Ins::TEST_K:
      return i.cond == natives::Conditional::either ? 3 : 2;
    default:
      return 0;
  }
}

// Makes the comparison i that works its value out into c the test of a
// conditional cond (none into dst where no branch is taken), answering
// whether it is one: it then tests its operands itself, with no logic!
// value between.
bool make_test(Ins& i, int32_t c, natives::Conditional cond, int32_t dst) {
  const bool compares = i.kind == Ins::ARITH ? (i.iop & INT_COMPARE) != 0 : i.kind == Ins::CMP || i.kind == Ins::CMP_K;
  if (!compares || i.dst != c) return false;
  i.kind = i.kind == Ins::ARITH ? Ins::TEST : i.kind == Ins::CMP ? Ins::TEST_R : Ins::TEST_K;
  i.cond = cond;
  i.t = c;
  i.dst = dst;
  return true;
}

struct Compiler {
  Form* f;
  std::vector<Ins>& code;
  int32_t next;  // the first free register
  // Where a return goes: the register of the body's value (the function's,
  // or the innermost inlined function's) and the jumps to its end.
  struct Exit {
    int32_t dst;
    std::vector<size_t> jumps;
  };
  std::vector<Exit> exits;

  // The code of a body whose returns end it, its value into dst.
  void body(const Code* c, int32_t dst) {
    mark_tail(c);
    exits.push_back(Exit{dst, {}});
    exprs(c, dst);
    for (size_t j : exits.back().jumps) code[j].to[0] = here();
    exits.pop_back();
  }

  int32_t temp() {
    int32_t r = next++;
    f->frame = std::max(f->frame, next);
    return r;
  }
  int32_t here() const { return static_cast<int32_t>(code.size()); }
  Ins& emit(Ins::Kind k) {
    code.emplace_back();
    code.back().kind = k;
    return code.back();
  }
  // The value at v into dst.
  void literal(const Cell* v, int32_t dst) {
    Ins& i = emit(Ins::LIT);
    i.ka = v;
    i.dst = dst;
  }
  // A test of the truth of the value just worked out into c (a condition
  // of case or while): false goes on at to[0], which the caller sets; true
  // goes on past it. Answers the test's place.
  size_t truth(int32_t c) {
    if (!make_test(code.back(), c, natives::Conditional::if_, c)) emit(Ins::TRUTH).a = c;
    code.back().to[1] = here();
    return code.size() - 1;
  }
  // An instruction of the operation x on the register a, into dst.
  void emit(Ins::Kind k, const Op* x, int32_t a, int32_t dst) {
    Ins& i = emit(k);
    i.x = x;
    i.a = a;
    i.dst = dst;
  }
  void exprs(const Code* c, int32_t dst) {
    for (size_t k = 0; k < c->exprs.size(); k++) {
      const Op* e = c->exprs[k];
      value(e, dst);
      // A set's value that the next expression replaces is not copied.
      if (k + 1 < c->exprs.size() && e->kind == Op::SET && code.back().kind == Ins::MOVE && code.back().dst == dst)
        code.pop_back();
    }
  }
  // Whether x works its value out without a call, a store or an effect
  // of any kind: a run given up in it has done nothing the interpreter
  // would do otherwise.
  static bool calm(const Op* x) {
    switch (x->kind) {
      case Op::LIT: case Op::ARG: case Op::PICK: case Op::FIELD:
        return true;
      case Op::INFIX:
        return calm(x->a) && calm(x->b);
      default:
        return false;
    }
  }
  // Whether an instruction emitted from from on may go on at the end of
  // the code so far.
  bool reaches_end(size_t from) const {
    const int32_t end = here();
    for (size_t k = from; k < code.size(); k++)
      for (int j = 0; j < jumps_of(code[k]); j++)
        if (code[k].to[j] == end) return true;
    return false;
  }
  // A path of a slot and a word (an object's field, most often).
  static bool field_path(const Op* x) {
    return x->a->kind == Op::ARG && x->code->cells.size() == 2 && is_type(&x->code->cells[1], T_WORD);
  }
  // An operand of an operator read where it lies (a literal, or a slot),
  // or worked out into register r.
  void operand(const Op* x, int32_t r, int32_t& reg, const Cell*& lit) {
    if (x->kind == Op::LIT) {
      reg = -1;
      lit = &x->lit;
    } else if (x->kind == Op::ARG) {
      reg = x->index;
    } else {
      value(x, r);
      reg = r;
    }
  }
  // An operator's value into dst. Its left operand is read where it lies
  // only when the right one is too: working the right one out could set
  // the slot the left one was read from before it.
  void infix(const Op* x, int32_t dst) {
    const int32_t mark = next;
    // (A right operand that calls and sets nothing leaves the left one
    // where it lies too.)
    const bool in_place = x->b->kind == Op::LIT || x->b->kind == Op::ARG;
    const bool leaves = in_place || calm(x->b);
    Ins i;
    if (leaves) {
      operand(x->a, dst, i.a, i.ka);
    } else {
      // The right operand may call or set: a left one no operator takes in
      // place is the operator's call's to refuse before it runs.
      value(x->a, dst);
      i.a = dst;
      Ins& l = emit(Ins::LEFT);
      l.a = dst;
      l.iop = x->iop;
      l.x = x;
    }
    operand(x->b, in_place ? dst : temp(), i.b, i.kb);
    i.kind = x->iop == INT_DIV || x->iop == INT_REM ? Ins::INFIX : Ins::ARITH;
    i.iop = x->iop;
    i.x = x;
    i.dst = dst;
    if (i.kind == Ins::ARITH && i.a >= 0) {
      const int k = i.b < 0;
      i.kind = static_cast<Ins::Kind>(
          (x->iop == INT_ADD ? Ins::ADD : x->iop == INT_SUB ? Ins::SUB : x->iop == INT_MUL ? Ins::MUL
           : x->iop & INT_COMPARE                          ? Ins::CMP
                                                           : Ins::BIT) + k);
    }
    code.push_back(i);
    next = mark;
  }
  // A native of its argument values into dst. Each is taken as the
  // interpreter takes it: the first one's type checked before the second
  // one runs, if that may call or set.
  void native(const Op* x, int32_t dst) {
    const int32_t mark = next;
    Ins i;
    i.a = i.b = -1;
    i.ka = i.kb = &fixed_none;
    if (x->c) {
      // Three (put's): each in a register of its own, taken in turn.
      const auto simple = [](const Op* o) { return o->kind == Op::LIT || o->kind == Op::ARG; };
      i.a = temp();
      i.b = temp();
      i.t = temp();
      value(x->a, i.a);
      if (!simple(x->b) || !simple(x->c)) emit(Ins::TYPE).a = i.a, code.back().ts = x->types[0];
      value(x->b, i.b);
      if (!simple(x->c)) emit(Ins::TYPE).a = i.b, code.back().ts = x->types[1];
      value(x->c, i.t);
    } else if (x->a) {
      operand(x->a, temp(), i.a, i.ka);
    }
    if (x->b && !x->c) {
      if (x->b->kind != Op::LIT && x->b->kind != Op::ARG && x->a) {
        if (x->a->kind == Op::LIT || x->a->kind == Op::ARG) {
          // Read now into a register of its own: the second argument may
          // set the slot.
          const int32_t r = temp();
          Ins& c = emit(x->a->kind == Op::LIT ? Ins::LIT : Ins::ARG);
          c.a = i.a;
          c.ka = i.ka;
          c.dst = r;
          i.a = r;
        }
        Ins& t = emit(Ins::TYPE);
        t.a = i.a;
        t.ts = x->types[0];
      }
      operand(x->b, temp(), i.b, i.kb);
    }
    i.kind = Ins::NATIVE;
    i.x = x;
    i.dst = dst;
    code.push_back(i);
    next = mark;
  }
  // x's value into register dst.
  void value(const Op* x, int32_t dst) {
    const Op::Kind k = x->kind;
    const bool jumps = k == Op::NATIVE && (x->fn >= Op::WHILE || x->fn == Op::ANY || x->fn == Op::ALL || x->fn == Op::REDUCE ||
                                           x->fn == Op::CASE || x->fn == Op::SWITCH);
    if (k != Op::INFIX && k != Op::SET && k != Op::RETURN && k != Op::BLOCK && k != Op::COND && k != Op::CALL &&
        k != Op::INLINE && !jumps) {
      Ins& i = emit(Ins::VALUE);
      i.x = x;
      i.dst = dst;
      if (x->kind == Op::LIT) {
        i.kind = Ins::LIT;
        i.ka = &x->lit;
      } else if (x->kind == Op::ARG) {
        i.kind = Ins::ARG;
        i.a = x->index;
      } else if (x->kind == Op::PICK) {
        i.kind = Ins::PICK;
      } else if (x->kind == Op::PATH && field_path(x)) {
        i.kind = Ins::GET;
        i.a = x->a->index;
      } else if (x->kind == Op::PATH) {
        // The head's value first.
        code.pop_back();
        const int32_t mark = next, head = temp();
        value(x->a, head);
        emit(Ins::PATH, x, head, dst);
        next = mark;
      } else if (x->kind == Op::SET_FIELD) {
        // The value, then the object, as the interpreter's set-path takes
        // them.
        code.pop_back();
        const int32_t mark = next;
        value(x->b, dst);
        int32_t object = field_path(x) ? x->a->index : temp();
        if (!field_path(x)) value(x->a, object);
        emit(Ins::PUT, x, object, dst);
        next = mark;
      } else if (x->kind == Op::FIELD) {
        i.kind = Ins::FIELD;
      } else if (x->kind == Op::SET_WORD_FIELD) {
        code.pop_back();
        value(x->a, dst);
        emit(Ins::FIELD_SET, x, 0, dst);
      } else if (x->kind == Op::NATIVE && of_values(x->fn)) {
        code.pop_back();
        native(x, dst);
      }
      return;
    }
    const int32_t mark = next;
    switch (x->kind) {
      case Op::INFIX:
        infix(x, dst);
        break;
      case Op::SET: {
        const size_t from = code.size();
        value(x->a, dst);
        Ins& last = code.back();
        const bool stores = arith(last.kind) || last.kind == Ins::ARG || last.kind == Ins::FIELD ||
                            (last.kind == Ins::LIT && !is_type(last.ka, T_UNSET));
        if (stores && last.dst == dst && !reaches_end(from)) {
          // A value that cannot be unset! (an operator's, a word's read as
          // ARG and FIELD take it, a literal) goes to the slot at once, so
          // that the next read of it need not wait for a second store;
          // given up, the instruction has written nothing.
          last.dst = x->index;
          Ins& m = emit(Ins::MOVE);
          m.a = x->index;
          m.dst = dst;
          break;
        }
        Ins& i = emit(Ins::SET);
        i.a = x->index;
        i.dst = dst;
        break;
      }
      case Op::RETURN:
        if (x->tail) {
          value(x->a, dst);
          break;
        }
        if (exits.empty()) {
          // Out of the function the loop runs in.
          value(x->a, dst);
          emit(Ins::EXIT).a = dst;
          break;
        }
        value(x->a, exits.back().dst);
        exits.back().jumps.push_back(code.size());
        emit(Ins::JUMP);
        break;
      case Op::INLINE:
        // The arguments into the inlined function's registers, each
        // checked as the interpreter takes it, its other words' starting
        // values, then its body.
        for (int k = 0; k < x->nrefs; k++) {
          const RefArg& r = x->refs[k];
          value(r.arg, r.slot);
          if (k < x->argc && r.arg->kind != Op::LIT) {
            Ins& t = emit(Ins::TYPE);
            t.a = r.slot;
            t.ts = r.types;
          }
        }
        body(x->branch[0], dst);
        break;
      case Op::BLOCK:
        exprs(x->branch[0], dst);
        break;
      case Op::COND: {
        int32_t c = temp();
        value(x->a, c);
        size_t at = code.size();
        if (make_test(code.back(), c, x->cond, dst)) {
          at--;
        } else {
          Ins& i = emit(Ins::COND);
          i.cond = x->cond;
          i.a = c;
          i.dst = dst;
        }
        std::vector<size_t> ends;
        for (int k = 0; k < 2; k++) {
          if (!x->branch[k]) continue;
          code[at].to[k + 1] = static_cast<int32_t>(code.size());
          exprs(x->branch[k], dst);
          ends.push_back(code.size());
          emit(Ins::JUMP);
        }
        int32_t end = static_cast<int32_t>(code.size());
        code[at].to[0] = end;
        for (size_t e : ends) code[e].to[0] = end;
        break;
      }
      case Op::NATIVE:
        if (x->fn == Op::REDUCE) {
          // The values in a row of registers, then the block made of them.
          const int32_t n = static_cast<int32_t>(x->code->exprs.size());
          const int32_t base = next;
          next += n;
          f->frame = std::max(f->frame, next);
          for (int32_t e = 0; e < n; e++) value(x->code->exprs[static_cast<size_t>(e)], base + e);
          Ins& i = emit(Ins::REDUCE);
          i.a = base;
          i.b = n;
          i.dst = dst;
        } else if (x->fn == Op::ANY || x->fn == Op::ALL) {
          // (The block holds an expression at least: an empty one is not
          // decoded.)
          std::vector<size_t> ends;
          for (const Op* e : x->code->exprs) {
            value(e, dst);
            ends.push_back(code.size());
            Ins& t = emit(Ins::ANY_ALL);
            t.a = dst;
            t.b = x->fn == Op::ALL;
          }
          if (x->fn == Op::ANY) {
            literal(&fixed_none, dst);
          }
          for (size_t e : ends) code[e].to[0] = here();
        } else if (x->fn == Op::CASE) {
          // Each condition's truth, then its block's value; none when no
          // condition holds.
          int32_t c = temp();
          std::vector<size_t> ends;
          const std::vector<const Op*>& e = x->code->exprs;
          for (size_t k = 0; k + 1 < e.size(); k += 2) {
            value(e[k], c);
            size_t test = truth(c);
            value(e[k + 1], dst);
            ends.push_back(code.size());
            emit(Ins::JUMP);
            code[test].to[0] = here();
          }
          literal(&fixed_none, dst);
          for (size_t at : ends) code[at].to[0] = here();
        } else if (x->fn == Op::SWITCH) {
          int32_t c = temp();
          value(x->a, c);
          const int32_t n = static_cast<int32_t>(x->code->cells.size());
          const int32_t table = static_cast<int32_t>(f->targets.size());
          f->targets.resize(f->targets.size() + static_cast<size_t>(n), -1);
          size_t at = code.size();
          Ins& i = emit(Ins::SWITCH);
          i.a = c;
          i.t = table;
          i.x = x;
          i.dst = dst;
          std::vector<size_t> ends;
          for (int32_t k = 0; k < n; k++) {
            if (!x->cases[k]) continue;
            f->targets[static_cast<size_t>(table + k)] = here();
            exprs(x->cases[k], dst);
            ends.push_back(code.size());
            emit(Ins::JUMP);
          }
          code[at].to[0] = here();
          for (size_t e : ends) code[e].to[0] = here();
        } else if (x->fn == Op::WHILE) {
          // The body first, entered at the condition: a round ends in the
          // test that starts the next, with no jump back.
          int32_t c = temp();
          const size_t enter = code.size();
          emit(Ins::JUMP);
          const int32_t top = here();
          exprs(x->branch[1], dst);
          code[enter].to[0] = here();
          emit(Ins::POLL);
          exprs(x->branch[0], c);
          size_t test = truth(c);
          code[test].to[1] = top;
          code[test].to[0] = here();
          literal(&fixed_unset, dst);
        } else {
          // loop and repeat count their rounds (COUNT, NEXT: the count and
          // two registers after it), foreach walks its block (ITER, STEP:
          // the block and its position after it).
          const bool each = x->fn == Op::FOREACH;
          int32_t c = temp();
          temp();
          if (!each) temp();
          value(x->a, c);
          Ins& i = emit(each ? Ins::ITER : Ins::COUNT);
          i.a = c;
          i.dst = dst;
          // The body first, entered at the step, which goes on at the
          // body's top while rounds are left.
          const size_t enter = code.size();
          emit(Ins::JUMP);
          const int32_t top = here();
          exprs(x->branch[1], dst);
          code[enter].to[0] = here();
          Ins& n = emit(each ? Ins::STEP : Ins::NEXT);
          n.a = c;
          n.b = x->fn == Op::LOOP ? -1 : x->index;
          n.to[1] = top;
          n.to[0] = here();
        }
        break;
      case Op::CALL: {
        // A method's object first, as the path is read before the
        // arguments are taken.
        const int32_t object = x->method ? temp() : -1;
        if (x->method) value(x->a, object);
        // The refinements' arguments in a row of registers of their own,
        // below the callee's.
        const int32_t refs = next;
        next += x->nrefs;
        // The arguments in the callee's first slots, past every register
        // of the caller's still wanted.
        int32_t base = next;
        next += x->argc;
        f->frame = std::max(f->frame, next);
        for (int k = 0; k < x->argc; k++) {
          value(x->args[k], base + k);
          // The interpreter refuses an argument as it takes it: before the
          // next ones run, if they may call or set.
          bool later = false;
          for (int j = k + 1; j < x->argc; j++) later |= x->args[j]->kind != Op::LIT && x->args[j]->kind != Op::ARG;
          if (x->callee->typed && later && !x->method) {
            Ins& t = emit(Ins::TYPE);
            t.a = base + k;
            t.ts = x->callee->types[k];
          }
        }
        // Then the refinements' arguments, each checked as it is taken,
        // after the fixed ones are.
        bool refined = false;
        for (int k = 0; k < x->nrefs; k++) refined |= x->refs[k].arg != nullptr;
        for (int k = 0; refined && x->callee->typed && k < x->argc; k++) {
          Ins& t = emit(Ins::TYPE);
          t.a = base + k;
          t.ts = x->callee->types[k];
        }
        for (int k = 0; k < x->nrefs; k++) {
          const RefArg& r = x->refs[k];
          if (!r.arg) continue;
          value(r.arg, refs + k);
          Ins& t = emit(Ins::TYPE);
          t.a = refs + k;
          t.ts = r.types;
        }
        Ins& i = emit(x->method ? Ins::METHOD : Ins::CALL);
        i.x = x;
        i.a = base;
        i.b = refs;
        i.t = object;
        i.dst = dst;
        break;
      }
      default:
        break;
    }
    next = mark;
  }
};

// The code made shorter once it is whole. A comparison that all or any
// only tests becomes its test, and the last one's, whose value a while or
// a conditional tests, becomes that test. The ways all's tests take on a
// false value go where that while or conditional takes it. What is then
// reached by no way is dropped.
void shorten(Form* f) {
  std::vector<Ins>& code = f->code;
  const int32_t n = static_cast<int32_t>(code.size());
  std::vector<uint8_t> into(static_cast<size_t>(n) + 1), gone(static_cast<size_t>(n));
  const auto count = [&] {
    std::fill(into.begin(), into.end(), 0);
    for (int32_t k = 0; k < n; k++)
      for (int j = 0; j < jumps_of(code[k]) && !gone[k]; j++) into[code[k].to[j]] = 1;
    for (int32_t t : f->targets)
      if (t >= 0) into[t] = 1;  // (-1: a case with no block)
  };
  // The while's or conditional's test of register r at p, if it is one.
  const auto test_at = [&](int32_t p, int32_t r) -> const Ins* {
    const Ins* d = p < n ? &code[p] : nullptr;
    return d && (d->kind == Ins::TRUTH || d->kind == Ins::COND) && d->a == r ? d : nullptr;
  };
  count();
  using natives::Conditional;
  for (int32_t k = 0; k + 1 < n; k++) {
    Ins& c = code[k];
    const Ins t = code[k + 1];
    if (t.kind != Ins::ANY_ALL || t.a != c.dst || into[k + 1]) continue;
    const int32_t r = c.dst, end = t.to[0];
    // The last expression's test ends at the end; any puts none there first.
    const bool last = end == k + (t.b ? 2 : 3) && (t.b || (code[k + 2].kind == Ins::LIT && !into[k + 2]));
    const Ins* d = test_at(end, r);
    const Conditional cond = d && d->kind == Ins::COND ? d->cond : Conditional::if_;
    // The last one becomes the while's or conditional's test; all's others
    // end it with none when false; any's go on at the true way when true.
    const bool made = last  ? d && make_test(c, r, cond, d->kind == Ins::COND ? d->dst : r)
                      : t.b ? make_test(c, r, Conditional::if_, r)
                            : d && cond != Conditional::unless && make_test(c, r, Conditional::unless, r);
    if (!made) continue;
    if (last) std::memcpy(c.to, d->to, sizeof c.to);
    c.to[0] = last ? c.to[0] : t.b ? end : d->to[1];
    c.to[1] = last ? c.to[1] : k + 2;
    gone[k + 1] = 1;
    if (!t.b && last) gone[k + 2] = 1;
  }
  for (Ins& i : code) {
    // (A test's way that puts none into its register is to[0].)
    const bool none = i.kind == Ins::ANY_ALL ? i.b != 0
                                             : (i.kind == Ins::TEST_R || i.kind == Ins::TEST_K || i.kind == Ins::TEST) &&
                                                   i.cond == natives::Conditional::if_ && i.dst == i.t;
    const Ins* d = none ? test_at(i.to[0], i.kind == Ins::ANY_ALL ? i.a : i.dst) : nullptr;
    if (d && (d->kind == Ins::TRUTH || d->cond != natives::Conditional::if_))
      i.to[0] = d->kind == Ins::TRUTH ? d->to[0] : d->to[d->cond == natives::Conditional::either ? 2 : 1];
  }
  count();
  for (int32_t k = 1; k < n; k++)
    if (gone[k - 1] && !into[k] && (code[k].kind == Ins::TRUTH || code[k].kind == Ins::COND)) gone[k] = 1;
  // The code without them, its ways renumbered.
  std::vector<int32_t> place(static_cast<size_t>(n) + 1);
  for (int32_t k = 0, kept = 0; k <= n; k++) {
    place[k] = kept;
    if (k < n && !gone[k]) code[kept++] = code[k];
  }
  code.resize(static_cast<size_t>(place[n]));
  for (Ins& i : code)
    for (int j = 0; j < jumps_of(i); j++) i.to[j] = place[i.to[j]];
  for (int32_t& t : f->targets)
    if (t >= 0) t = place[t];
}

[[gnu::noinline]] void compile(Form* f) {
  f->result = f->slots + f->extra;
  f->frame = f->result + 1;
  Compiler c{f, f->code, f->frame, {}};
  if (f->block) {
    c.exprs(f->top, f->result);
  } else {
    c.body(f->top, f->result);
  }
  shorten(f);
  f->value_at = f->result;
  // A last set's copy of its slot is left out when nothing jumps past it
  // to the return.
  if (!f->code.empty() && f->code.back().kind == Ins::MOVE && f->code.back().dst == f->result) {
    if (!c.reaches_end(0)) {
      f->value_at = f->code.back().a;
      f->code.pop_back();
    }
  }
  c.emit(Ins::RET);
  // A slot is set by SET, by repeat's NEXT and by an operator, a literal,
  // a copy or a word's read whose value goes to it; past the first such
  // store, only a literal, a copy, a jump forward, any's or all's test and
  // the return cannot give up.
  bool set = false;
  f->keeps = false;
  for (size_t k = 0; k < f->code.size() && !f->keeps; k++) {
    const Ins& i = f->code[k];
    bool back = false;
    for (int j = 0; j < jumps_of(i); j++) back |= i.to[j] <= static_cast<int32_t>(k);
    const bool safe = i.kind == Ins::LIT || i.kind == Ins::MOVE || (i.kind == Ins::JUMP && !back) ||
                      i.kind == Ins::ANY_ALL || i.kind == Ins::RET;
    const bool into_slot = (arith(i.kind) || i.kind == Ins::ARG || i.kind == Ins::LIT || i.kind == Ins::FIELD ||
                            i.kind == Ins::MOVE) &&
                           i.dst < f->result;
    if (set && !safe) f->keeps = true;
    set |= i.kind == Ins::SET || (i.kind == Ins::NEXT && i.b >= 0) || into_slot;
    if (back) f->keeps = true;
  }
}

// The registers of the runs under way, and the records of the calls.
constexpr int32_t kRegisters = 1 << 19;
constexpr int32_t kFrames = stack::MAX_FRAMES;
struct Record {
  const Ins* pc;  // where the caller goes on, past the call
  Cell* regs;
  Form* f;
  int32_t dst;
};
Cell* registers = nullptr;
Record* records = nullptr;
// A run's code is never entered again before it ends (nothing a run does
// starts another); the flag makes sure.
bool running = false;
// A loop body's run ended by a return out of the running function, and its
// value (Ins::EXIT).
bool returned = false;
Cell returned_value{};

// After an append to a block, which may be code a form was made from: the
// forms running (f and its callers') checked again, and the forms the run
// calls later checked afresh. A deep run gives up instead.
[[gnu::noinline]] bool still_hold(Form* f, const Record* rp) {
  if (rp - records > 16) return false;
  run_id++;
  for (const Record* r = records;; r++) {
    Form* g = r == rp ? f : r->f;
    if (!check(g)) {
      g->dead = true;
      return false;
    }
    g->checked = run_id;
    if (r == rp) return true;
  }
}
// The run under way is a function's called by the interpreter with its
// frame pushed: a recursion of its calls past the frames the call stack
// has left overflows there, as the interpreter's would, rather than give
// the run up (the interpreter's run of it would take its C++ stack).
bool overflow_raises = false;

// The stack overflow of such a run: a frame pushed for each call under
// way, the last one's (call) among them, until the call stack overflows.
[[noreturn, gnu::noinline, gnu::cold]] void overflow_in_place(const Record* end, const Ins* call) {
  running = false;
  pop_run_try();  // the overflow is raised past the run
  for (const Record* r = records; r != end; r++) {
    Cell name = (r->pc - 1)->x->lit;
    stack::mark_func(&name, 0);
  }
  Cell name = call->x->lit;
  stack::mark_func(&name, 0);
  stack::call_overflow();
}

// Whether f can be entered with room left: its checks made once a run,
// its code made at its first.
[[gnu::always_inline]] inline bool enter(Form* f, int64_t& room) {
  if (!admitted(f)) return false;
  room -= f->cells_per_level;
  if (room < 0) [[unlikely]] {
    out_of_room = true;
    return false;
  }
  if (f->code.empty()) [[unlikely]] compile(f);
  return true;
}

// The registers, made at the first run.
Cell* registers_at() {
  if (!registers) [[unlikely]] {
    registers = new Cell[kRegisters];
    records = new Record[kFrames];
  }
  return registers;
}

// Rounds of a loop run in one exec (run_rounds): each time the top frame
// returns, the round has held; the slots it set are kept, and the next
// round begins from the code's start, after its count or value is set.
struct Rounds {
  int32_t done;        // the rounds run, the loop's count of them written back at the end
  int32_t n;
  const Cell* proto;   // repeat: the count its values are made from
  const Cell* values;  // foreach: the block, its values from its head
  uint64_t sets;       // the slots a round sets
  Cell* kept;          // their values as the last round that held left them (Form::keeps)
};

// A round's start: its allocations and stores counted afresh, the loop's
// word set.
[[gnu::always_inline]] inline void begin_round(Form* f, const Rounds* rounds) {
  run_allocated = memory::allocated;
  undo.clear();
  if (f->counter >= 0)
    registers[f->counter] = rounds->values
                                ? series::buf(rounds->values)->cells()[series::head(rounds->values) + rounds->done]
                                : integer::with_value(*rounds->proto, rounds->done + 1);
}

// The run of f's code (entered), its slots in the registers' first: its
// value in *out; false: given up, as call gives up. With rounds, the top
// frame's return goes on to the next round (begun by the caller for the
// first) until they are done, or a Ctrl-C or a collection is due.
// Instructions are dispatched through a table of labels, each handler
// jumping to the next one's: one indirect jump per handler predicts better
// than a switch's one.
[[gnu::noinline]] bool exec(Form* f, Cell* out, Rounds* rounds) {
  if (f->frame > kRegisters) [[unlikely]] {
    out_of_room = true;
    return false;
  }
  static const void* const kHandlers[] = {&&VALUE, &&LIT, &&ARG, &&SET, &&INFIX, &&ARITH, &&COND, &&JUMP, &&CALL,
                                          &&RET, &&POLL, &&TRUTH, &&COUNT, &&NEXT, &&ANY_ALL, &&LEFT, &&TYPE, &&REDUCE,
                                          &&GET, &&PUT, &&TEST, &&NATIVE, &&FIELD, &&FIELD_SET, &&SWITCH,
                                          &&ADD, &&ADD_K, &&SUB, &&SUB_K, &&MUL, &&MUL_K, &&CMP, &&CMP_K, &&BIT,
                                          &&BIT_K, &&TEST_R, &&TEST_K, &&METHOD, &&MOVE, &&PICK, &&PATH,
                                          &&ITER, &&STEP, &&EXIT};
  static_assert(sizeof kHandlers / sizeof *kHandlers == Ins::EXIT + 1);
  Cell* R = registers;
  Cell* const registers_end = registers + kRegisters;
  Record* rp = records;
  // A call takes no cell of the data stack and no C++ stack: its depth is
  // bounded by the frames the interpreter's calls would take, worked out at
  // the first call (a run that calls nothing spares it).
  Record* records_end = records;
  bool bounded = false;
  running = true;
  const Ins* pc = f->code.data();
  const Ins* i;
  // Each handler ends in a jump of its own to the next: the compiler
  // would otherwise merge the jumps that end alike into one, whose target
  // is then predicted for all of them at once. The empty assembly, told
  // apart by its number, keeps each one apart.
#define XEB_STR2(n) #n
#define XEB_STR(n) XEB_STR2(n)
#define XEB_NEXT()                                          \
  do {                                                      \
    i = pc++;                                               \
    const void* handler_ = kHandlers[i->kind];              \
    asm("# dispatch " XEB_STR(__COUNTER__) : "+r"(handler_)); \
    goto* handler_;                                         \
  } while (0)
  XEB_NEXT();
  // Where a conditional goes on, k 0 (none into dst, no branch taken), 1
  // or 2 (its branches): each way a jump of its own, so that the next
  // instruction is fetched as soon as the way is predicted rather than
  // once k is worked out (an index of to[] by k waits for it).
#define XEB_GO(K)                        \
  do {                                   \
    const int k_ = (K);                  \
    if (k_ == 1) {                       \
      pc = f->code.data() + i->to[1];    \
      XEB_NEXT();                        \
    }                                    \
    if (k_ == 2) {                       \
      pc = f->code.data() + i->to[2];    \
      XEB_NEXT();                        \
    }                                    \
    R[i->dst] = fixed_none;              \
    pc = f->code.data() + i->to[0];      \
    XEB_NEXT();                          \
  } while (0)
VALUE:
  // Every operation is compiled to the instructions below: none is left
  // to work out here.
  goto fail;
LIT:
  R[i->dst] = *i->ka;
  XEB_NEXT();
ARG: {
  // A callable, operator or unset! argument is not its own value.
  const Cell* v = R + i->a;
  if (in_types(ACTIVE_TYPES, type_of(v))) [[unlikely]] goto fail;
  R[i->dst] = *v;
  XEB_NEXT();
}
SET:
  // unset! is the interpreter's error to raise.
  if (is_type(R + i->dst, T_UNSET)) [[unlikely]] goto fail;
  R[i->a] = R[i->dst];
  XEB_NEXT();
  // The operations by kind: the right operand R, the integer operation
  // OVERFLOWS (answers whether it overflowed) and the float one OP. The
  // value is made aside and stored once: the next read of it waits for one
  // store only.
#define XEB_ARITH(KIND, RIGHT, OVERFLOWS, OP)                                  \
  KIND : {                                                                     \
    const Cell* l = R + i->a;                                                  \
    const Cell* r = RIGHT;                                                     \
    if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) [[likely]] {          \
      int32_t v;                                                               \
      if (!OVERFLOWS(get_int(l), get_int(r), &v)) [[likely]] {                 \
        integer::put_whole(R + i->dst, l, v);                                  \
        XEB_NEXT();                                                            \
      }                                                                        \
    } else if (is_type(l, T_FLOAT) && is_type(r, T_FLOAT)) {                   \
      put_double_from(R + i->dst, l, get_double(l) OP get_double(r));          \
      XEB_NEXT();                                                              \
    } else if (is_type(l, T_INTEGER) != is_type(r, T_INTEGER) &&               \
               (is_type(l, T_FLOAT) || is_type(r, T_FLOAT))) {                 \
      /* An integer and a float: as number_infix, a float. */                  \
      const double x = is_type(l, T_INTEGER) ? get_int(l) : get_double(l);     \
      const double y = is_type(r, T_INTEGER) ? get_int(r) : get_double(r);     \
      put_double_from(R + i->dst, l, x OP y, T_FLOAT);                         \
      XEB_NEXT();                                                              \
    }                                                                          \
    goto INFIX;                                                                \
  }
  XEB_ARITH(ADD, R + i->b, __builtin_add_overflow, +)
  XEB_ARITH(ADD_K, i->kb, __builtin_add_overflow, +)
  XEB_ARITH(SUB, R + i->b, __builtin_sub_overflow, -)
  XEB_ARITH(SUB_K, i->kb, __builtin_sub_overflow, -)
  XEB_ARITH(MUL, R + i->b, __builtin_mul_overflow, *)
  XEB_ARITH(MUL_K, i->kb, __builtin_mul_overflow, *)
#undef XEB_ARITH
  // A comparison of two integers as integer_infix makes it (bit 0 of iop
  // for lesser, 1 equal, 2 greater); XEB_ORDER: float_order's.
#define XEB_HOLDS(x, y) ((i->iop >> (((x) > (y)) - ((x) < (y)) + 1)) & 1)
#define XEB_ORDER(l, r) float_order(i->iop, l, r)
  // holds: whether the comparison holds between the left operand and
  // RIGHT, two integers or two floats ordered; anything else goes on at
  // FALLBACK, the general way.
#define XEB_COMPARE(RIGHT, FALLBACK)                                                       \
  const Cell* l = R + i->a;                                                                \
  const Cell* r = RIGHT;                                                                   \
  int holds;                                                                               \
  if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) [[likely]]                           \
    holds = XEB_HOLDS(get_int(l), get_int(r));                                             \
  else if (!is_type(l, T_FLOAT) || !is_type(r, T_FLOAT) || (holds = XEB_ORDER(l, r)) < 0)  \
    goto FALLBACK;
#define XEB_CMP(KIND, RIGHT)                              \
  KIND : {                                                \
    XEB_COMPARE(RIGHT, INFIX)                             \
    R[i->dst] = holds ? fixed_true : fixed_false;         \
    XEB_NEXT();                                           \
  }
  XEB_CMP(CMP, R + i->b)
  XEB_CMP(CMP_K, i->kb)
#undef XEB_CMP
#define XEB_BIT(KIND, RIGHT)                                                                      \
  KIND : {                                                                                        \
    const Cell* l = R + i->a;                                                                     \
    const Cell* r = RIGHT;                                                                        \
    if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) [[likely]] {                             \
      const int32_t x = get_int(l), y = get_int(r);                                               \
      integer::put_whole(R + i->dst, l, i->iop == INT_AND ? x & y : i->iop == INT_OR ? x | y : x ^ y); \
      XEB_NEXT();                                                                                 \
    }                                                                                             \
    goto INFIX;                                                                                   \
  }
  XEB_BIT(BIT, R + i->b)
  XEB_BIT(BIT_K, i->kb)
#undef XEB_BIT
  // TEST with the operands CMP or CMP_K takes; anything but two integers
  // as TEST.
#define XEB_TEST(KIND, RIGHT)                                                                       \
  KIND : {                                                                                          \
    XEB_COMPARE(RIGHT, TEST)                                                                        \
    XEB_GO(i->cond == natives::Conditional::either ? (holds ? 1 : 2)                                 \
                                                  : holds == (i->cond == natives::Conditional::if_)); \
  }
  XEB_TEST(TEST_R, R + i->b)
  XEB_TEST(TEST_K, i->kb)
#undef XEB_TEST
#undef XEB_COMPARE
ARITH: {
  const Cell* l = i->a >= 0 ? R + i->a : i->ka;
  const Cell* r = i->b >= 0 ? R + i->b : i->kb;
  if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) [[likely]] {
    const int32_t b = get_int(r);
    R[i->dst] = *l;
    integer_infix(i->iop, R + i->dst, b);
    XEB_NEXT();
  }
  if (is_type(l, T_FLOAT) && is_type(r, T_FLOAT) && i->iop <= INT_DIV) {
    // As apply_inline works two floats out: an infinity for an overflow,
    // the left operand's type kept.
    const double x = get_double(l), y = get_double(r);
    R[i->dst] = *l;
    put_double_whole(R + i->dst, i->iop == INT_ADD ? x + y : i->iop == INT_SUB ? x - y : i->iop == INT_MUL ? x * y : x / y);
    XEB_NEXT();
  }
}
  // Anything else as INFIX works it out.
INFIX: {
  // Worked out aside and stored only when it succeeds: the value's
  // register may be a slot, which a run given up must not have written.
  const Cell r = i->b >= 0 ? R[i->b] : *i->kb;
  Cell v = i->a >= 0 ? R[i->a] : *i->ka;
  // A callable, operator or unset! operand is taken by no operator:
  // apply_inline refuses it, and the run gives up as the operand's read
  // would have.
  if (!apply_inline(i->iop, &v, &r) && !operate(i->x, &v, &r)) [[unlikely]] goto fail;
  R[i->dst] = v;
  XEB_NEXT();
}
COND: {
  int k = natives::branch_of(i->cond, R + i->a);
  if (k < 0) [[unlikely]] goto fail;  // either's unset! condition: the native raises
  XEB_GO(k);
}
TEST: {
  const Cell* l = i->a >= 0 ? R + i->a : i->ka;
  const Cell* r = i->b >= 0 ? R + i->b : i->kb;
  int k;
  if (is_type(l, T_INTEGER) && is_type(r, T_INTEGER)) [[likely]] {
    // As integer_infix compares, and branch_of takes the logic! it makes.
    const bool holds = XEB_HOLDS(get_int(l), get_int(r));
    k = i->cond == natives::Conditional::either ? (holds ? 1 : 2) : holds == (i->cond == natives::Conditional::if_);
  } else {
    const Cell rc = *r;
    R[i->t] = *l;
    if (!apply_inline(i->iop, R + i->t, &rc) && !operate(i->x, R + i->t, &rc)) [[unlikely]] goto fail;
    k = natives::branch_of(i->cond, R + i->t);
  }
  XEB_GO(k);
}
JUMP:
  pc = f->code.data() + i->to[0];
  XEB_NEXT();
ANY_ALL:
  if (is_false(R + i->a) == (i->b != 0)) {
    if (i->b) R[i->a] = fixed_none;
    pc = f->code.data() + i->to[0];
  }
  XEB_NEXT();
POLL:
  if (interrupt::is_pending()) [[unlikely]] goto fail;
  XEB_NEXT();
LEFT:
  if (!inline_left(i->iop, R + i->a) && !operand_taken(i->x, R + i->a)) [[unlikely]] goto fail;
  XEB_NEXT();
TYPE:
  if (!accepts_type(i->ts, R + i->a)) [[unlikely]] goto fail;
  XEB_NEXT();
MOVE:
  R[i->dst] = R[i->a];
  XEB_NEXT();
PATH:
  if (!path_from(i->x, R + i->a, R, R + i->dst)) [[unlikely]] goto fail;
  XEB_NEXT();
PICK: {
  // As pick reads it: a callable is called, unset! raises, the
  // interpreter's to do.
  const Cell* c = pick_cell(i->x, R);
  if (!c) [[unlikely]] {
    if (!path(i->x, R, R + i->dst)) goto fail;
    XEB_NEXT();
  }
  if (in_types(ACTIVE_TYPES, type_of(c))) [[unlikely]] goto fail;
  R[i->dst] = *c;
  XEB_NEXT();
}
NATIVE: {
  // A callable, operator or unset! argument is not its own value.
  const Cell* l = i->a >= 0 ? R + i->a : i->ka;
  const Cell* r = i->b >= 0 ? R + i->b : i->kb;
  const Op* x = i->x;
  if (x->a && (in_types(ACTIVE_TYPES, type_of(l)) || !accepts_type(x->types[0], l))) [[unlikely]] goto fail;
  if (x->b && (in_types(ACTIVE_TYPES, type_of(r)) || !accepts_type(x->types[1], r))) [[unlikely]] goto fail;
  if (!native_of(x, *l, *r, R + i->t, R + i->dst) && !(x->by_call && call_native(x, l, r, R + i->t, R + i->dst)))
    [[unlikely]] goto fail;
  if (x->fn == Op::APPEND && is_type(R + i->dst, T_BLOCK) && !still_hold(f, rp)) [[unlikely]] goto fail;
  XEB_NEXT();
}
SWITCH: {
  // Of an integer or a word, among the cases as decoded (the block is as
  // it was then).
  const TypeId t = type_of(R + i->a);
  if (t != T_INTEGER && t != T_WORD) [[unlikely]] goto fail;
  const Cell* cases = &i->x->code->cell;
  const int32_t j = natives::switch_find(cases, R + i->a);
  if (j < 0) {
    R[i->dst] = fixed_none;
    pc = f->code.data() + i->to[0];
  } else {
    pc = f->code.data() + f->targets[static_cast<size_t>(i->t + j - series::head(cases))];
  }
  XEB_NEXT();
}
FIELD: {
  const Cell* v = bound_value(&i->x->lit);
  if (!v || in_types(ACTIVE_TYPES, type_of(v))) [[unlikely]] goto fail;
  R[i->dst] = *v;
  XEB_NEXT();
}
FIELD_SET: {
  // As SET_WORD_FIELD stores, the value worked out first.
  const Cell* v = R + i->dst;
  if (in_types(ACTIVE_TYPES, type_of(v))) [[unlikely]] goto fail;
  const Node ctx = word_context(&i->x->lit);
  if (!context::direct_store(ctx)) [[unlikely]] goto fail;
  store_field(ctx, word_index(&i->x->lit), v);
  XEB_NEXT();
}
GET: {
  // An object's field as path reads it; any other value path's to read.
  const Cell* v = R + i->a;
  if (is_type(v, T_OBJECT)) [[likely]] {
    const Node ctx = object::context_of(v);
    const int32_t index = field_of(i->x, ctx, &i->x->code->cells[1]);
    if (index < 0) [[unlikely]] goto fail;  // the interpreter's error to raise
    v = context::values(ctx) + index;
    // A callable is called, unset! raises: the interpreter's to do. A
    // function there is a method call the form was not decoded for (the
    // object decoded had none there): decoded again, it is one.
    if (in_types(ACTIVE_TYPES, type_of(v))) [[unlikely]] {
      if (is_type(v, T_FUNCTION) && i->x->a->kind == Op::ARG) f->dead = true;
      goto fail;
    }
    R[i->dst] = *v;
    XEB_NEXT();
  }
  if (!path(i->x, R, R + i->dst)) [[unlikely]] goto fail;
  XEB_NEXT();
}
PUT: {
  // The field set to the value worked out first; a store a hook watches
  // is the interpreter's.
  const Cell* o = R + i->a;
  if (!is_type(o, T_OBJECT)) [[unlikely]] goto fail;
  const Node ctx = object::context_of(o);
  const int32_t index = field_of(i->x, ctx, &i->x->code->cells[1]);
  if (index < 0 || ctx == context::global() || !context::direct_store(ctx)) [[unlikely]] goto fail;
  store_field(ctx, index, R + i->dst);
  XEB_NEXT();
}
REDUCE:
  // As the REDUCE operation makes it (collections held off for the run).
  if (memory::allocated - run_allocated > kRunBytes) [[unlikely]] {
    too_much = true;
    goto fail;
  }
  before_making();
  set_unset(R + i->dst);
  block::make_at(R + i->dst, i->b);
  block::append_fresh(R + i->dst, R + i->a, i->b);
  XEB_NEXT();
TRUTH: {
  int t = logic::truth(R + i->a);
  if (t < 0) [[unlikely]] goto fail;  // the native's error to raise
  if (!t) {
    pc = f->code.data() + i->to[0];
    XEB_NEXT();
  }
  // (Each way a jump of its own: see XEB_GO.)
  pc = f->code.data() + i->to[1];
  XEB_NEXT();
}
COUNT: {
  // A count of another type is the interpreter's to take.
  Cell* c = R + i->a;
  if (!is_type(c, T_INTEGER)) [[unlikely]] goto fail;
  c[1] = integer::make_cell(natives::loop_rounds(c));
  c[2] = integer::make_cell(0);
  R[i->dst] = fixed_none;
  XEB_NEXT();
}
ITER:
  // Over a block or paren, from its head; any other series is the
  // interpreter's. No round leaves unset!.
  if (!is_type(R + i->a, T_BLOCK) && !is_type(R + i->a, T_PAREN)) [[unlikely]] goto fail;
  R[i->a + 1] = integer::make_cell(series::head(R + i->a));
  R[i->dst] = fixed_unset;
  XEB_NEXT();
STEP: {
  // The block's length read at each round: the body may change it.
  const Cell* c = R + i->a;
  const int32_t h = get_int(c + 1);
  SeriesBuf* b = series::buf(c);
  if (h >= static_cast<int32_t>(b->cell_count())) {
    pc = f->code.data() + i->to[0];
    XEB_NEXT();
  }
  R[i->a + 1] = integer::make_cell(h + 1);
  if (interrupt::is_pending()) [[unlikely]] goto fail;
  R[i->b] = b->cells()[h];
  pc = f->code.data() + i->to[1];
  XEB_NEXT();
}
NEXT: {
  Cell* c = R + i->a;
  int32_t k = get_int(c + 2);
  if (k >= get_int(c + 1)) {
    pc = f->code.data() + i->to[0];
    XEB_NEXT();
  }
  c[2] = integer::make_cell(++k);
  if (interrupt::is_pending()) [[unlikely]] goto fail;
  if (i->b >= 0) R[i->b] = integer::with_value(*c, k);
  pc = f->code.data() + i->to[1];
  XEB_NEXT();
}
  // A call of callee (CALL's, or the one METHOD finds): its arguments from
  // register a, its refinements' from b, its frame pushed.
#define XEB_CALL(CALLEE)                                                                                   \
  {                                                                                                        \
    Cell* a = R + i->a;                                                                                    \
    const Op* x = i->x;                                                                                    \
    Form* callee = CALLEE;                                                                                 \
    if (!callee) [[unlikely]]                                                                              \
      goto fail;                                                                                           \
    if (callee->typed) {                                                                                   \
      /* A refused argument is the interpreter's error to raise. */                                        \
      for (int k = 0; k < x->argc; k++) {                                                                  \
        int t = type_of(a + k);                                                                            \
        if (!(callee->types[k][t >> 3] & (0x80 >> (t & 7)))) goto fail;                                   \
      }                                                                                                    \
    }                                                                                                      \
    for (const Form::Init& in : callee->inits) a[in.index] = in.value;                                     \
    for (int k = 0; k < x->nrefs; k++) a[x->refs[k].slot] = x->refs[k].arg ? R[i->b + k] : fixed_true;     \
    /* A callee that cannot be entered is not rested (its call would not be); its callers are. */         \
    if (!admitted(callee)) [[unlikely]]                                                                    \
      goto fail;                                                                                           \
    if (callee->code.empty()) [[unlikely]]                                                                 \
      compile(callee);                                                                                     \
    if (rp == records_end || a + callee->frame > registers_end) [[unlikely]] {                             \
      const int64_t frames_left = stack::cs.end - stack::cs.top - 8;                                       \
      if (!bounded) {                                                                                      \
        records_end = records + (frames_left < kFrames ? (frames_left > 0 ? frames_left : 0) : kFrames);  \
        bounded = true;                                                                                    \
      }                                                                                                    \
      if (rp == records_end || a + callee->frame > registers_end) {                                        \
        if (rp == records_end && overflow_raises && frames_left < kFrames) overflow_in_place(rp, i);       \
        out_of_room = true;                                                                                \
        goto fail;                                                                                         \
      }                                                                                                    \
    }                                                                                                      \
    *rp++ = Record{pc, R, f, i->dst};                                                                      \
    f = callee;                                                                                            \
    R = a;                                                                                                 \
    pc = f->code.data();                                                                                   \
    XEB_NEXT();                                                                                            \
  }
CALL:
  XEB_CALL(x->callee)
METHOD:
  XEB_CALL(method_callee(x, R + i->t))
#undef XEB_CALL
RET: {
  if (rp == records) [[unlikely]] {
    if (!rounds) {
      *out = R[f->value_at];
      running = false;
      return true;
    }
    // A round held.
    if (f->keeps)
      for (uint64_t m = rounds->sets; m; m &= m - 1) rounds->kept[__builtin_ctzll(m)] = R[__builtin_ctzll(m)];
    if (++rounds->done >= rounds->n || interrupt::is_pending() || memory::collection_due()) {
      running = false;
      return true;
    }
    begin_round(f, rounds);
    pc = f->code.data();
    XEB_NEXT();
  }
  const Record& r = *--rp;
  r.regs[r.dst] = R[f->value_at];
  R = r.regs;
  f = r.f;
  pc = r.pc;
  XEB_NEXT();
}
EXIT: {
  // A return out of the running function, past the loop (a loop body's
  // form only): the round holds up to here; the loop raises the return
  // once the run is stored.
  returned = true;
  returned_value = R[i->a];
  if (rounds) {
    if (f->keeps)
      for (uint64_t m = rounds->sets; m; m &= m - 1) rounds->kept[__builtin_ctzll(m)] = R[__builtin_ctzll(m)];
    ++rounds->done;
  } else {
    *out = returned_value;
  }
  running = false;
  return true;
}
#undef XEB_GO
#undef XEB_NEXT
#undef XEB_STR
#undef XEB_STR2
#undef XEB_HOLDS
#undef XEB_ORDER
fail:
  // A surprise rests each form the run was in, as each call returning
  // false rests its own; a run too deep does not, nor one given up for a
  // Ctrl-C.
  if (!out_of_room && !too_much && !interrupt::is_pending()) {
    give_up(f);
    while (rp != records) give_up((--rp)->f);
  } else if (too_much) {
    // A function's loop that allocates too much for one run: the function
    // rests, its calls meanwhile the interpreter's (a loop body's form is
    // dropped by its caller).
    Form* root = rp == records ? f : records[0].f;
    if (!root->block) give_up(root);
  }
  running = false;
  return false;
}

// exec, an error raised inside the run landing on the run's try frame:
// given up then (false), the stacks as they were. One that lands beyond the
// run (a call stack overflow raised in place, or one raised before the
// frame was pushed) goes on there.
bool exec_guarded(Form* f, Cell* out, Rounds* rounds) {
  Cell* const top = stack::top();
  try {
    const bool held = exec(f, out, rounds);
    pop_run_try();
    return held;
  } catch (const LangError&) {
    running = false;
    if (!run_try.pushed) throw;
    // The error dropped the frame, as it drops a try's.
    run_try.pushed = false;
    pending_throw = ThrowCode::none;
    stack::cs.throw_origin = nullptr;
    cycles::cut_to(run_try.cycles);
    stack::set_top(top);
    return false;
  }
}

// One run of f from its code, its slots at args (copied to the registers
// unless they are the registers' first), as call runs it.
[[gnu::noinline]] bool run_code(Form* f, Cell* args, Cell* out, int64_t room) {
  // (A form it cannot enter is not rested: its call would not rest it.)
  if (running || !enter(f, room)) return false;
  if (args != registers_at()) std::memcpy(static_cast<void*>(registers), args, static_cast<size_t>(f->result) * sizeof(Cell));
  return exec_guarded(f, out, nullptr);
}

// The function context whose words the body uses as its own: the first
// one met that lives on the data stack (a running function's), 0 for none.
Node body_context(const Cell* block, int depth) {
  if (depth > 16) return 0;
  SeriesBuf* b = series::buf(block);
  for (int32_t i = series::head(block), n = static_cast<int32_t>(b->cell_count()); i < n; i++) {
    const Cell* c = b->cells() + i;
    TypeId t = type_of(c);
    if (t == T_BLOCK || t == T_PAREN) {
      if (Node ctx = body_context(c, depth + 1)) return ctx;
    } else if ((t == T_WORD || t == T_SET_WORD || t == T_GET_WORD) && word_context(c) && context::on_stack(word_context(c))) {
      return word_context(c);
    }
  }
  return 0;
}

}  // namespace

uint64_t hits = 0, misses = 0;

const bool switched_off = switches::get().no_compiled;

namespace {

// One run of f on slots, collections held off (everything it starts from
// is on the stacks or in slots), its value in *r; a run given up takes back
// what it stored. extra: the cells and frames the interpreter's call would
// take beyond the current ones (a callback's callee and its frame). It
// takes at most the room the interpreter would have from here: the data
// stack's cells, and four for each frame left on the call stack.
[[gnu::always_inline]] inline bool held_run(Form* f, Cell* slots, Cell* r, int extra, bool raises = false) {
  overflow_raises = raises;
  int64_t cells = stack::ds.end - stack::ds.top - 64 - extra, frames = stack::cs.end - stack::cs.top - 8 - extra;
  out_of_room = too_much = returned = false;
  run_allocated = memory::allocated;
  undo.clear();
  bool ok;
  {
    collector::NoCollection hold;
    ok = run_code(f, slots, r, cells < 4 * frames ? cells : 4 * frames);
  }
  if (!ok) take_back();
  return ok;
}

}  // namespace

bool run(const Cell* fn, Cell* args, Cell* out) {
  if (switched_off) [[unlikely]] return false;
  // A collection due runs before, not after, a run that may add to the
  // heap (everything the run starts from is on the stacks); so does one
  // that the run's own allocations would make due, so that the heap never
  // holds the garbage of before beside all the run makes.
  {
    const Node m = callable::more_node(fn);
    const Allocs& a = last_allocs[spot(m)];
    const int64_t ahead = a.more == m ? a.bytes : 0;
    if (memory::allocated + ahead >= memory::budget) [[unlikely]] collector::collect_if_enabled();
  }
  if (collector::collections != forms_collections) [[unlikely]] reset();
  Node more = callable::more_node(fn);
  Slot& s = slots[spot(more)];
  Form* f = s.form;
  if (s.more != more || !f || f->dead) [[unlikely]] {
    Cell* cache = more_of(fn) + 1;
    if (is_type(cache, T_BLOCK) && !(series::extra(cache) & SPEC_RAN)) {
      series::set_extra(cache, series::extra(cache) | SPEC_RAN);
      misses++;
      return false;
    }
    f = Decoder::form_of(fn, 0);
    if (!f || !f->worth) {
      // A body not worth it runs about as fast in the interpreter, which
      // spares the checks a run makes; one that will not decode is left to
      // it once tried enough. Its call cache tells the interpreter so.
      if (f || entries[more].tries >= MAX_TRIES) {
        series::set_extra(cache, series::extra(cache) | SPEC_NOT_COMPILED);
      }
      misses++;
      return false;
    }
    s = Slot{more, f};
  }
  if (f->rest) [[unlikely]] {
    f->rest--;
    misses++;
    return false;
  }
  uint32_t depth = stack::depth();
  if (f->deep_at != UINT32_MAX) [[unlikely]] {
    // The frame the given-up call pushed, if it is still running.
    const CallFrame& given_up = stack::cs.bottom[f->deep_at - 1];
    if (depth > f->deep_at && given_up.base_at == f->deep_base && given_up.fctx == f->deep_fctx) {
      misses++;
      return false;
    }
    f->deep_at = UINT32_MAX;
  }
  run_id++;
  Cell r;
  // (The run works on a copy of the slots: one given up leaves the frame as
  // the interpreter's run must find it.)
  if (!held_run(f, args, &r, 0, true)) {
    if (out_of_room) {
      f->deep_at = depth;
      f->deep_base = stack::cs.top[-1].base_at;
      f->deep_fctx = stack::cs.top[-1].fctx;
    }
    misses++;
    return false;
  }
  last_allocs[spot(more)] = Allocs{more, memory::allocated - run_allocated};
  hits++;
  *out = r;
  // The collection the run's allocations made due, as an allocation
  // outside it would have started.
  if (memory::collection_due()) collector::collect_if_enabled();
  return true;
}

namespace {

// A block form's slots as a run starts: the running function's words the
// body uses, then the outside words, each of which must hold a plain value
// and, if the body sets it, be one a store takes directly (no change hook
// watches it). False when a run cannot start from them.
[[gnu::always_inline]] inline bool load_slots(Form* f, Cell* own) {
  if (f->fctx) {
    uint32_t store = context::store_of(f->fctx);
    if (!store || !context::on_stack(f->fctx)) [[unlikely]] return false;
    const Cell* live = at<Cell>(store);
    for (uint64_t m = f->read | f->wrote; m; m &= m - 1) own[__builtin_ctzll(m)] = live[__builtin_ctzll(m)];
  }
  // (A word the body sets may be unset! still: reading it gives the run
  // up, as reading any unset! slot does.)
  for (const Form::Outside& o : f->outside) {
    Cell* v = bound_value(&o.word);
    if (!v || (in_types(ACTIVE_TYPES, type_of(v)) && !(o.set && is_type(v, T_UNSET))) ||
        (o.set && !set_word_direct(&o.word, v))) [[unlikely]] {
      f->dead = true;
      return false;
    }
    own[o.index] = *v;
  }
  return true;
}

// What a run that held set, stored.
[[gnu::always_inline]] inline void store_slots(const Form* f, const Cell* own) {
  if (f->wrote) {
    Cell* live = at<Cell>(context::store_of(f->fctx));
    for (uint64_t m = f->wrote; m; m &= m - 1) live[__builtin_ctzll(m)] = own[__builtin_ctzll(m)];
  }
  for (const Form::Outside& o : f->outside)
    if (o.set) set_word_direct(&o.word, own + o.index);
}

// The loop's result slot (the base) takes a round's value.
inline void set_result(const Cell& r) {
  Cell* base = stack::base();
  Cell* top = stack::top();
  *base = r;
  stack::set_top(top > base ? top : base + 1);
}

}  // namespace

namespace {

// The form of a loop body through a table's slot and entry (rounds: the
// rounds table, word the word they set): decoded at its first run (a
// collection forgets every form), and a few times more as the body
// changes. Null when there is none, answer then -1 (refused lately or
// for good) or 0 (a function it calls runs first in the interpreter's run
// of it: worth a try later).
[[gnu::always_inline]] inline Form* body_form(const Cell* body, bool rounds, const Cell* word, int& answer) {
  const Node node = series::node_of(body);
  const int32_t head = series::head(body);
  const Node word_ctx = word ? word_context(word) : 0;
  const int32_t word_index = word ? xeb::word_index(word) : -1;
  std::array<BodySlot, 64>& slots = rounds ? rounds_slots : block_slots;
  BodySlot& s = slots[spot(node + static_cast<Node>(head)) & (slots.size() - 1)];
  const bool same = s.node == node && s.head == head && s.word_ctx == word_ctx && s.word_index == word_index;
  answer = -1;
  if (same && !s.form) return nullptr;  // refused lately
  if (same && !s.form->dead) [[likely]] return s.form;
  BodyEntry& e = (rounds ? rounds_entries : block_entries)[uint64_t{node} << 32 | static_cast<uint32_t>(head)];
  if (e.word_ctx != word_ctx || e.word_index != word_index) e = BodyEntry{nullptr, 0, 0, word_ctx, word_index};
  if (!e.form || e.form->dead) {
    if (e.form && e.form->outdated && e.tries > 0) e.tries--;
    e.form = nullptr;
    not_yet_called = false;
    Node fctx = body_context(body, 0);
    if (!fctx && word_ctx && context::on_stack(word_ctx)) fctx = word_ctx;
    if (e.tries >= MAX_TRIES || !(e.form = Decoder::block_form(body, fctx, rounds, word))) {
      if (not_yet_called && e.tries < MAX_TRIES && ++e.later <= MAX_TRIES) {
        answer = 0;
        return nullptr;
      }
      e.tries = MAX_TRIES;
      s = BodySlot{node, head, word_ctx, word_index, nullptr};
      return nullptr;
    }
    e.tries++;
  }
  s = BodySlot{node, head, word_ctx, word_index, e.form};
  return e.form;
}

// The body's form (as body_form finds it) when a run of it can start: not
// resting (give: its rest handed whole to the caller, which runs those
// rounds itself; else one of it spent here), and its slots loaded where the
// run works on them, in the registers. Null otherwise, answer then what the
// caller answers.
[[gnu::always_inline]] inline Form* start_body(const Cell* body, bool rounds, const Cell* word, int32_t* give, int& answer) {
  Form* f = body_form(body, rounds, word, answer);
  if (!f) return nullptr;
  answer = 0;
  if (f->rest) [[unlikely]] {
    if (give) {
      *give = f->rest;
      f->rest = 0;
    } else {
      f->rest--;
    }
    misses++;
    return nullptr;
  }
  if (!load_slots(f, registers_at())) [[unlikely]] {
    misses++;
    return nullptr;
  }
  return f;
}

}  // namespace

namespace {

// The return a loop body's run ended with, raised from the loop's frame as
// the return native raises it from its own, its value in the frame's base.
void raise_return() {
  returned = false;
  set_result(returned_value);
  stack::throw_exit(true, true);
}

}  // namespace

int run_block(const Cell* body) {
  if (switched_off || trace::tracing) [[unlikely]] return -1;
  if (collector::collections != forms_collections) [[unlikely]] reset();
  // A collection due runs first: it may renumber the body's node, and
  // forgets every form (one kept under the old number would be found for
  // another block).
  if (memory::collection_due()) [[unlikely]] {
    collector::collect_if_enabled();
    if (collector::collections != forms_collections) reset();
  }
  int answer;
  Form* f = start_body(body, false, nullptr, nullptr, answer);
  if (!f) return answer;
  Cell* own = registers;
  run_id++;
  Cell r;
  if (!held_run(f, own, &r, 0)) {
    // Whole loops run in one run: one that allocates too much for it would
    // be given up, and run again by the interpreter, at every round.
    if (too_much) f->dead = true;
    misses++;
    return 0;
  }
  hits++;
  store_slots(f, own);
  set_result(r);
  if (memory::collection_due()) collector::collect_if_enabled();
  if (returned) raise_return();
  return 1;
}

int run_rounds(const Cell* body, int32_t* done, int32_t n, const Cell* word, const Cell* proto, const Cell* values,
               int32_t* rest) {
  if (switched_off || trace::tracing) [[unlikely]] return -1;
  if (collector::collections != forms_collections) [[unlikely]] reset();
  int answer;
  Form* f = start_body(body, true, word, rest, answer);
  if (!f) return answer;
  // One check for all the rounds: a round changes nothing the checks look
  // at (its stores go to the slots), and nothing but the rounds runs until
  // they stop, so the slots a round sets are stored once, when they stop,
  // from their copy as the last round that held left them.
  run_id++;
  if (f->dead || !check(f)) [[unlikely]] {
    f->dead = true;
    misses++;
    return 0;
  }
  f->checked = run_id;
  if (f->code.empty()) compile(f);
  const int64_t cells = stack::ds.end - stack::ds.top - 64, frames = stack::cs.end - stack::cs.top - 8;
  const int64_t room = (cells < 4 * frames ? cells : 4 * frames) - f->cells_per_level;
  Cell kept[MAX_SLOTS];
  Rounds rounds{*done, n, proto, values, f->wrote, kept};
  for (const Form::Outside& o : f->outside)
    if (o.set) rounds.sets |= uint64_t{1} << o.index;
  const int32_t first = *done;
  bool held = true;
  out_of_room = too_much = returned = false;
  // A Ctrl-C or a collection due ends the rounds: the loop answers the
  // one, makes the other and goes on.
  if (room >= 0 && *done < n && !interrupt::is_pending() && !memory::collection_due()) {
    collector::NoCollection hold;
    overflow_raises = false;
    begin_round(f, &rounds);
    if (!exec_guarded(f, nullptr, &rounds)) [[unlikely]] {
      take_back();
      held = false;
    }
    *done = rounds.done;
  } else if (room < 0) {
    held = false;
  }
  // A round given up is run again by the loop, which sets the result
  // then: only the last round's of rounds that all held is wanted.
  if (*done > first) {
    store_slots(f, f->keeps ? kept : registers);
    if (held) set_result(returned ? returned_value : registers[f->value_at]);
  }
  hits += static_cast<uint64_t>(*done - first);  // a run a round, as run_block counts
  if (returned) raise_return();
  if (!held) {
    if (too_much) f->dead = true;
    *rest = f->rest;
    f->rest = 0;
    misses++;
    return 0;
  }
  return 1;
}

namespace {

// Whether f is a leaf form (Form::leaf), worked out at its first ask.
bool leaf_form(Form* f) {
  if (f->leaf < 0) {
    f->leaf = 1;
    for (const Op& x : f->ops) {
      bool loop = x.fn >= Op::WHILE;
      if (x.kind == Op::CALL || x.kind == Op::SET_FIELD || x.kind == Op::SET_WORD_FIELD ||
          (x.kind == Op::NATIVE && (loop || x.fn == Op::REDUCE || x.fn == Op::APPEND || x.fn == Op::COPY ||
                                    x.fn == Op::MAKE || x.fn == Op::PUT || x.fn == Op::GENERIC)))
        f->leaf = 0;
    }
  }
  return f->leaf != 0;
}

// The form a function called from C++ runs by, looked up once per period
// of the forms (decoding again at each call of one that has none would
// cost more than the call).
struct CallbackForm {
  Node more = 0;
  uint32_t period = 0;
  Form* form = nullptr;
};
CallbackForm callback_form;
// The run id of the last callback run that held: a run again from there
// checks nothing its forms were checked for.
uint64_t callback_run = 0;
// memory::allocated when that run ended, its collection due made, and
// whether the run allocated at all.
int64_t callback_allocated = 0;
bool callback_made = false;
// The sort by a function that run was made for (0: none, or the last call
// from C++ did not run here).
uint32_t callback_sort = 0;

// The sort and function (its cell, the sort's own) whose last comparison
// ran from this leaf form, checked in full, and held allocating nothing.
struct Verified {
  uint32_t sort = 0;
  const Cell* fn = nullptr;
  Form* form = nullptr;
};
Verified verified;

}  // namespace

bool run_callback(const Cell* fn, const Cell* args, int count, uint32_t sort, Cell** result) {
  verified = Verified{};
  if (switched_off) [[unlikely]] return false;
  Node more = callable::more_node(fn);
  CallbackForm& cf = callback_form;
  bool again = sort && callback_sort == sort && cf.more == more;
  callback_sort = 0;
  Form* f = cf.form;
  // The slots as the interpreter's frame holds them: the arguments, on the
  // stack before anything can allocate, then false or none for the rest,
  // which only the form knows.
  Cell* start = stack::top();
  if (stack::ds.end - start < MAX_SLOTS + 64) [[unlikely]] return false;
  for (int k = 0; k < count; k++) start[k] = args[k];
  if (again && memory::allocated == callback_allocated && run_id == callback_run &&
      collector::collections == forms_collections && cf.more == more && cf.period == forms_collections) [[likely]] {
    // Nothing has run or been allocated since the last run, of this form,
    // held: the form and its checks hold, no collection is due.
  } else {
    if (fn->header & (HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY)) return false;
    stack::set_top(start + count);
    // A collection due runs now, the arguments on the stack, as before a run.
    {
      const Allocs& a = last_allocs[spot(more)];
      const int64_t ahead = a.more == more ? a.bytes : 0;
      if (memory::allocated + ahead >= memory::budget) [[unlikely]] collector::collect_if_enabled();
    }
    if (collector::collections != forms_collections) [[unlikely]] reset();
    more = callable::more_node(fn);
    if (cf.more != more || cf.period != forms_collections) [[unlikely]]
      cf = CallbackForm{more, forms_collections, Decoder::form_of(fn, 0)};
    f = cf.form;
    bool resting = f && f->rest && f->rest--;
    if (!f || f->dead || resting || f->arity != count || f->deep_at != UINT32_MAX) {
      stack::set_top(start);
      return false;
    }
    run_id++;
  }
  for (size_t k = 0; k < f->fixed.size(); k++) start[count + static_cast<int>(k)] = f->fixed[k];
  stack::set_top(start + f->slots);
  // The room the interpreter's call would have, which takes a cell for the
  // callee and a frame more.
  Cell r;
  if (!held_run(f, start, &r, 1)) {
    misses++;
    stack::set_top(start);
    return false;
  }
  hits++;
  callback_run = run_id;
  *start = r;
  stack::set_top(start + 1);
  // A run that allocated nothing leaves a collection as due as it was
  // before it.
  int64_t made = memory::allocated - run_allocated;
  Allocs& la = last_allocs[spot(more)];
  if (made || la.more == more) la = Allocs{more, made};
  if (made && memory::collection_due()) collector::collect_if_enabled();
  callback_made = made != 0;
  callback_allocated = memory::allocated;
  callback_sort = sort;
  if (sort) leaf_form(f);
  *result = start;
  return true;
}

namespace {

// A comparator's run again given up: the caller's general path checks
// everything again.
void again_given_up() {
  misses++;
  callback_run = 0;
  callback_sort = 0;
}

}  // namespace

bool run_callback_again(const Cell* fn, const Cell* a, const Cell* b, Cell* out) {
  // A sort looks at a Ctrl-C waiting at each comparison: the call through
  // the bridge answers it, and may run code.
  if (interrupt::is_pending()) [[unlikely]] {
    verified = Verified{};
    again_given_up();
    return false;
  }
  // A leaf form's run right after one of the same sort and function that
  // held and allocated nothing: between the two only the sort's own C++ ran
  // (any other call from it comes after an answer of false here), which
  // leaves the heap, the forms, their checks and the tracing as they were.
  if (verified.sort == series::compare_sort && verified.fn == fn) [[likely]] {
    Form* f = verified.form;
    // Nothing here pushes, calls, allocates or stores outside the slots:
    // a run given up has changed nothing (and rests the form).
    Cell* r = registers;
    r[0] = *a;
    r[1] = *b;
    for (size_t k = 0; k < f->fixed.size(); k++) r[2 + static_cast<int>(k)] = f->fixed[k];
    if (exec(f, out, nullptr)) [[likely]] {
      hits++;
      return true;
    }
    again_given_up();
    verified = Verified{};
    return false;
  }
  verified = Verified{};
  // Another comparison of a sort whose last one held here: run_callback's
  // way, its value taken off the stack. A leaf form's run that allocated
  // nothing makes the next ones of this sort and function the short way.
  if (!series::compare_sort || callback_sort != series::compare_sort || trace::tracing || !is_type(fn, T_FUNCTION))
    return false;
  const Cell args[2] = {*a, *b};
  Cell* r;
  if (!run_callback(fn, args, 2, series::compare_sort, &r)) return false;
  *out = *r;
  stack::set_top(r);
  if (!callback_made && leaf_form(callback_form.form)) verified = Verified{series::compare_sort, fn, callback_form.form};
  return true;
}

}  // namespace xeb::interpreter::compiled
