// Shared methods and their templates (see function.h): an object made from a
// prototype costs its fields, not a copy of each method. Each method of the
// prototype gets a template at the first clone: a private copy of its body,
// bound as a copy for the prototype itself would be, which nothing outside
// can reach, so that it never changes. The clone's fields name the template
// and their owner; the owner's method is made from the template when
// something needs it as a real function, bound exactly as the copy made at
// the clone would have been. What the copy would have been depends on the
// prototype's method as it was at the clone: a template is used again only
// while that method is unchanged, which the node stamps of its body's
// blocks tell (a write into a block's cells bumps its stamp), and the
// binding epoch sooner while it stands still (the blocks bear the code
// mark, so a write into one moves it).
#include "datatypes/method.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <array>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/logic.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "platform/services.h"
#include "runtime/collector.h"
#include "runtime/frames.h"
#include "runtime/shapes.h"
#include "runtime/stack.h"
#include "runtime/stamp.h"
#include "runtime/switches.h"

namespace xeb {

namespace method {

const bool sharing = !switches::get().no_shared_methods;

}  // namespace method

namespace {

// A template: the cells of the template function's more block (its body
// first), then these.
constexpr int T_FN = function::TEMPLATE_FN;  // the template function
constexpr int T_PROTO = T_FN + 1;           // an object cell of the context P the body is bound to
constexpr int T_FIELDS = T_PROTO + 1;       // integer!: P's words when the template was made
constexpr int T_CHECKED = T_FIELDS + 1;     // integer!: the stamp clock when last found current
constexpr int T_ERA = T_CHECKED + 1;        // integer!: the stamp clock's era when made
constexpr int T_OLDER = T_ERA + 1;          // block!: the method's template made before this one, or none
constexpr int T_FN_WORDS = T_OLDER + 1;     // integer!: the words of the method's context when made
constexpr int T_EPOCH = T_FN_WORDS + 1;     // integer!: the binding epoch when last found current
constexpr int T_MOVES = T_EPOCH + 1;        // integer!: the node compactions then
// Then one block! cell per block of the method's body as it was copied,
// its stamp then (with the code mark) in word 3 (kept by the cell: the
// collector marks none).
constexpr int T_SOURCE = T_MOVES + 1;
constexpr size_t MAX_SOURCE_BLOCKS = 4096;

// A method made real from a template keeps, after its more block's own
// cells, what lets the template's compiled form run it while its body is
// as made: the shared cell it was made from (its owner and template), then
// an integer! of the binding epoch when last found unchanged, with the
// stamp clock's era in word 1 and the clock when made in word 3. The body's
// blocks bear the code mark, so a write into one moves the epoch and gives
// it a stamp past that clock. Its function! cells bear HDR_MADE_FROM.
constexpr int M_FROM = function::MORE_CELLS;
constexpr int M_CHECKED = M_FROM + 1;
constexpr int M_CALLS = M_CHECKED + 1;  // integer!: the calls that asked so far
constexpr int M_ROOM = 3;
// A closure whose body is still its template's (SER_LAZY_BODY) keeps the
// template function after those: own_body turns the template context's
// words to the closure's own in the copy it makes.
constexpr int M_LAZY = M_CALLS + 1;
// A closure made from a template shared by the owners of a method (below,
// method_sources) keeps, after that, a block! cell of the context made ahead
// for its owner's method, then one of the method's template context: its
// own copy turns the latter's words to the former, and its template's form
// runs it only while the two hold the same values (that run of the method).
constexpr int M_AHEAD = M_LAZY + 1;
// Past this many calls a method made real is worth a compiled form of its
// own (specialised to its own body), which new calls then run; before, the
// template's serves, so that each of many objects' methods made real and
// called a few times costs no decoding.
constexpr uint32_t M_HOT = 8;
// A closure (M_CALLS's word 1 set) runs its template's form far longer: its
// own form would cost as much as the closure's first few hundred calls by
// the template's.
constexpr uint32_t M_HOT_CLOSURE = 256;
// A function held by the fields of several prototypes keeps a template for
// each of the last few (newest first, from its more block's cell 2).
constexpr int MAX_TEMPLATES = 4;

constexpr uint32_t FN_FLAGS = HDR_TRACE | HDR_NO_TRACE | HDR_LIBRARY;

// The stamp clock's era: a template's stamps are of the clock of the
// process that made it, before any turn of it since. Those of another
// process (a heap image holds templates) or another turn could match new
// ones by chance: such a template is not current. Each process starts an
// era of its own.
int32_t era = static_cast<int32_t>(static_cast<int64_t>(platform::get_time(true) * 1e7));
const bool era_hooked = (stamp::on_wrap([] { era++; }), true);

Cell* cells_of(Node t) { return buf_of(t)->cells(); }

Cell shared_cell(Node owner, Node spec, Node t, uint32_t header, int32_t slot) {
  return Cell{T_FUNCTION | (header & FN_FLAGS) | HDR_SHARED_METHOD | (static_cast<uint32_t>(slot) << HDR_METHOD_SLOT_SHIFT),
              owner, spec, t};
}

bool same_shared(const Cell* a, const Cell* b) {
  return function::is_shared(a) && function::is_shared(b) && a->w1 == b->w1 && a->w3 == b->w3 &&
         function::shared_slot(a) == function::shared_slot(b);
}

// The blocks a deep copy of a body copies (blocks, parens and paths, nested),
// each once, appended to out; false when one holds a hash!, which a copy
// shares and every bind of a copy rebinds in place (a copy made once could
// not do that at each clone), or when there are too many to check at each.
bool body_blocks(Node n, std::vector<Node>& out) {
  if (std::find(out.begin(), out.end(), n) != out.end()) return true;
  if (out.size() >= MAX_SOURCE_BLOCKS) return false;
  out.push_back(n);
  for (const Cell *c = buf_of(n)->cells(), *e = buf_of(n)->cells_tail(); c < e; c++) {
    TypeId t = type_of(c);
    if (t == T_HASH) return false;
    if (series::block_like(t) && series::node_of(c) && !body_blocks(series::node_of(c), out)) return false;
  }
  return true;
}

// The newest template of fn (a real function), or 0.
Node template_of(const Cell* fn) {
  const Cell* m = function::more(fn) + 2;
  return is_type(m, T_BLOCK) ? series::node_of(m) : 0;
}

Node older(Node t) {
  const Cell* c = cells_of(t) + T_OLDER;
  return is_type(c, T_BLOCK) ? series::node_of(c) : 0;
}

// Whether nothing template t was made from can have changed since its
// last check. Allocates nothing.
bool unchanged_since_checked(const Cell* c) {
  return static_cast<uint32_t>(get_int(c + T_EPOCH)) == stamp::bindings() &&
         static_cast<uint32_t>(get_int(c + T_MOVES)) == collector::node_compactions;
}

// Whether the blocks template t was made from bear the stamps they had then
// (noted as its last check when they do). Allocates nothing.
bool sources_as_made(Node t) {
  Cell* c = cells_of(t);
  // No stamp handed out since the last check: no block changed.
  if (static_cast<uint32_t>(get_int(c + T_CHECKED)) != stamp::clock) {
    for (int32_t i = T_SOURCE, n = static_cast<int32_t>(buf_of(t)->cell_count()); i < n; i++)
      if (stamp::of(series::node_of(c + i)) != series::extra(c + i)) return false;
  }
  // Each stamp as made, its mark with it: the blocks bear it still.
  c[T_CHECKED] = make_integer(static_cast<int32_t>(stamp::clock));
  c[T_EPOCH] = make_integer(static_cast<int32_t>(stamp::bindings()));
  c[T_MOVES] = make_integer(static_cast<int32_t>(collector::node_compactions));
  return true;
}

// A new template of count cells (unset), kept on the data stack.
Cell* new_template(size_t count) {
  Cell* t = stack::push_new();
  set_unset(t);  // marked by a collection inside the allocation
  *t = Cell{T_BLOCK, 0, memory::alloc_cells(static_cast<int64_t>(count)), 0};
  for (size_t i = 0; i < count; i++) set_unset(memory::new_tail_cell(t));
  return t;
}

// Fills template tn: its body copy, its function tf (of context tctx), the
// context proto its field words are bound to (none: no owner's) with its
// fields words, and the blocks it was copied from, marked as code.
void fill_template(Node tn, const Cell& copy, const Cell& tf, const Cell& proto, int32_t fields, Node tctx,
                   const std::vector<Node>& blocks) {
  Cell* c = cells_of(tn);
  c[0] = copy;
  c[T_FN] = tf;
  c[T_PROTO] = proto;
  c[T_FIELDS] = make_integer(fields);
  c[T_CHECKED] = make_integer(static_cast<int32_t>(stamp::clock));
  c[T_ERA] = make_integer(era);
  c[T_OLDER] = fixed_none;
  c[T_FN_WORDS] = make_integer(context::size(tctx));
  c[T_EPOCH] = make_integer(static_cast<int32_t>(stamp::bindings()));
  c[T_MOVES] = make_integer(static_cast<int32_t>(collector::node_compactions));
  for (size_t i = 0; i < blocks.size(); i++) {
    stamp::mark_code(blocks[i]);
    c[T_SOURCE + i] = Cell{T_BLOCK, 0, blocks[i], stamp::of(blocks[i])};
  }
}

// Whether template t of fn is what a copy of fn for an object of context
// proto with fields words would be made from now: made for the same words
// of the same object, from the method as it is. Allocates nothing.
bool current(Node t, const Cell* fn, Node proto, int32_t fields) {
  Cell* c = cells_of(t);
  if (object::context_of(c + T_PROTO) != proto || get_int(c + T_FIELDS) != fields) return false;
  if (get_int(c + T_ERA) != era) return false;
  // The body's blocks bear the code mark (make_template), so a write into
  // one moves the binding epoch, as every word a context gains does: while
  // the epoch stands still and no node compaction renumbered the blocks
  // (which leaves a new node unmarked), nothing changed since the last check.
  if (unchanged_since_checked(c)) return true;
  if (context::size(function::context_of(fn)) != get_int(c + T_FN_WORDS)) return false;
  return sources_as_made(t);
}

// The template of fn (a real function on the data stack) shared from the
// object src (a root) of fields words, made and kept in fn's more block; 0
// when its body cannot be shared. The body is copied and bound as a copy
// for src would be (object::rebind_function), to a copy of fn's context.
Node make_template(Cell* fn, const Cell* src, int32_t fields) {
  collector::KeepNodes keep;
  const Cell* body = function::more(fn);
  if (!is_type(body, T_BLOCK)) return 0;
  std::vector<Node> blocks;
  if (!body_blocks(series::node_of(body), blocks)) return 0;
  Cell* saved = stack::top();
  const Node tn = series::node_of(new_template(T_SOURCE + blocks.size()));
  Cell* holder = stack::push(fn);
  Node tctx = context::clone(holder, context::Kind::function);
  Cell* copy = block::clone(function::more(fn), true, true);
  context::bind(copy, object::context_of(src), true);
  context::bind(copy, tctx, false);
  Cell tf{T_FUNCTION | (fn->header & FN_FLAGS), tctx, function::spec_node(fn), tn};
  *context::owner(tctx) = tf;
  fill_template(tn, Cell{T_BLOCK, 0, series::node_of(copy), 0}, tf, *src, fields, tctx, blocks);
  Cell* c = cells_of(tn);
  // The newest first; the oldest beyond the few kept let go (the objects
  // made from one keep it).
  c[T_OLDER] = function::more(fn)[2];
  if (!is_type(c + T_OLDER, T_BLOCK)) c[T_OLDER] = fixed_none;
  function::more(fn)[2] = Cell{T_BLOCK, 0, tn, 0};
  Node last = tn;
  for (int kept = 1; kept < MAX_TEMPLATES && older(last); kept++) last = older(last);
  cells_of(last)[T_OLDER] = fixed_none;
  stack::set_top(saved);
  return tn;
}

// The owner's record of its methods made real (function.h): the bits of
// the slots recorded, then pairs of cells: a method made real, its slot
// (integer!) and the function; a context made ahead, -1 - the slot
// (integer!) and a function! cell of that context (the template
// function's, its context swapped); a literal block made ahead, the
// template's block (block!, the slot in word 1, the stamp clock when made
// in word 3) and the copy (its era in word 3). A pair done with is two
// none! cells.
using function::REC_PAIRS;
using function::slot_bit;

void record_pair(Node owner, int32_t slot, const Cell& k, const Cell& v) {
  Node rec = context::made_methods(owner);
  if (!rec) {
    rec = memory::alloc_cells(5);
    context::set_made_methods(owner, rec);
    *memory::alloc_tail_cell(buf_of(rec)) = make_integer(0);
  }
  buf_of(rec)->cells()->w2 |= slot_bit(slot);
  *memory::alloc_tail_cell(buf_of(rec)) = k;
  *memory::alloc_tail_cell(buf_of(rec)) = v;
}

void record(Node owner, int32_t slot, const Cell* fn) {
  record_pair(owner, slot, make_integer(slot), *fn);
  if (++function::made_count == ~0u) function::made_count = 0;
}

// The index in owner's record of the cell after key (an integer!), or -1.
int32_t find_made(Node owner, int32_t key) {
  const Node rec = context::made_methods(owner);
  if (!rec) return -1;
  const Cell* first = buf_of(rec)->cells();
  for (const Cell *c = first + REC_PAIRS, *e = buf_of(rec)->cells_tail(); c + 1 < e; c += 2)
    if (is_type(c, T_INTEGER) && get_int(c) == key) return static_cast<int32_t>(c + 1 - first);
  return -1;
}

int32_t ahead_key(int32_t slot) { return -1 - slot; }

bool literal_key(const Cell* c, int32_t slot) { return is_type(c, T_BLOCK) && c->w1 == static_cast<uint32_t>(slot); }

// Whether each block of the body at n (blocks, parens and paths, nested)
// has a stamp no later than clock (none written since), marking each when
// mark; false too for a hash! in it (a copy shares it) or a body too deep.
bool unwritten(Node n, uint32_t clock, bool mark, int depth = 0) {
  if (depth > 64 || (stamp::of(n) & ~stamp::CODE_MARK) > clock) return false;
  if (mark) stamp::mark_code(n);
  for (const Cell *c = buf_of(n)->cells(), *e = buf_of(n)->cells_tail(); c < e; c++) {
    const TypeId t = type_of(c);
    if (t == T_HASH) return false;
    if (series::block_like(t) && series::node_of(c) && !unwritten(series::node_of(c), clock, mark, depth + 1))
      return false;
  }
  return true;
}

// Records in made (a method just made real from shared cell s, its body a
// fresh copy, its more block with room) what made_from() checks; nothing
// when its body cannot be checked. Allocates nothing.
void note_made_from(Cell* made, const Cell& s) {
  if (!unwritten(series::node_of(function::more(made)), stamp::clock, true)) return;
  SeriesBuf* b = buf_of(function::more_node(made));
  *memory::alloc_tail_cell(b) = s;
  *memory::alloc_tail_cell(b) = Cell{T_INTEGER, static_cast<uint32_t>(era), stamp::bindings(), stamp::clock};
  *memory::alloc_tail_cell(b) = make_integer(0);
  made->header |= HDR_MADE_FROM;
}

// What a literal made ahead is bound as: the words of the prototype's
// fields and self to the owner, those of the template context to the
// context made ahead (what materialize's binds make of the template's).
// With no prototype (0), a closure's copy of its template: the template
// context's words turned to its own.
struct Remap {
  Node proto, tctx, owner, fctx;
  int32_t fields;
  // A closure made in a method's run: the method's template context, and
  // the context made ahead for the owner that stands for it.
  Node mctx = 0, ahead = 0;
};

void remap_copied(Cell* cells, int32_t n, const void* arg) {
  const Remap& m = *static_cast<const Remap*>(arg);
  for (Cell *c = cells, *e = cells + n; c < e; c++) {
    const TypeId t = type_of(c);
    if (t < T_WORD || t > T_REFINEMENT) continue;
    const Node wc = word_context(c);
    if (m.proto && wc == m.proto && word_index(c) < m.fields) set_word_context(c, m.owner);
    else if (wc == m.tctx) set_word_context(c, m.fctx);
    else if (m.mctx && wc == m.mctx) set_word_context(c, m.ahead);
  }
}

// Whether a literal made ahead for owner's method at slot was written since
// it was made (the body made real then differs from the template's).
bool literal_written(Node owner, int32_t slot) {
  const Node rec = context::made_methods(owner);
  if (!rec) return false;
  for (const Cell *c = buf_of(rec)->cells() + REC_PAIRS, *e = buf_of(rec)->cells_tail(); c + 1 < e; c += 2)
    if (literal_key(c, slot) &&
        (c[1].w3 != static_cast<uint32_t>(era) || !unwritten(series::node_of(c + 1), c->w3, false)))
      return true;
  return false;
}

// The literals made ahead for owner's method at slot put in their places in
// body (a fresh copy of template body tbody, block for block), where the
// real method's own copies of them would be; the record lets them go.
void take_literals(Node owner, int32_t slot, Node tbody, Node body) {
  const Node rec = context::made_methods(owner);
  if (!rec) return;
  std::vector<std::pair<Node, Node>> lits;
  Cell* c = buf_of(rec)->cells() + REC_PAIRS;
  for (Cell* e = buf_of(rec)->cells_tail(); c + 1 < e; c += 2)
    if (literal_key(c, slot)) {
      lits.push_back({series::node_of(c), series::node_of(c + 1)});
      c[0] = fixed_none;
      c[1] = fixed_none;
    }
  if (lits.empty()) return;
  struct Walk {
    const std::vector<std::pair<Node, Node>>& lits;
    void run(Node from, Node to, int depth) {
      if (depth > 64) return;
      const size_t n = std::min(buf_of(from)->cell_count(), buf_of(to)->cell_count());
      for (size_t i = 0; i < n; i++) {
        const Cell* x = buf_of(from)->cells() + i;
        Cell* y = buf_of(to)->cells() + i;
        if (!series::block_like(type_of(x)) || type_of(x) != type_of(y) || !series::node_of(x) || !series::node_of(y))
          continue;
        bool found = false;
        for (const auto& l : lits)
          if (l.first == series::node_of(x)) {
            set_series_node(y, l.second);
            found = true;
            break;
          }
        if (!found) run(series::node_of(x), series::node_of(y), depth + 1);
      }
    }
  } walk{lits};
  walk.run(tbody, body, 0);
}

}  // namespace

namespace method {

namespace {

// share() where the template is not at hand: a shared source method made
// real, or a template to make.
bool share_made(const Cell* src, Cell* dst, int32_t i, int32_t fields) {
  collector::KeepNodes keep;
  const Node sctx = object::context_of(src), dctx = object::context_of(dst);
  Cell* saved = stack::top();
  Cell* fn = stack::push(context::values(dctx) + i);
  function::materialize(fn);
  Node t = template_of(fn);
  while (t && !current(t, fn, sctx, fields)) t = older(t);
  if (!t) t = make_template(fn, src, fields);
  if (t) context::values(dctx)[i] = shared_cell(dctx, function::spec_node(fn), t, fn->header, i);
  stack::set_top(saved);
  return t != 0;
}

}  // namespace

// Making an object from a prototype comes here for each method: what
// allocates nothing (the template found and current) stays out of the way
// of what does.
bool share(const Cell* src, Cell* dst, int32_t i, int32_t fields) {
  if (!sharing || static_cast<uint32_t>(i) > HDR_METHOD_SLOT_MASK) return false;
  const Node sctx = object::context_of(src), dctx = object::context_of(dst);
  Cell* field = context::values(dctx) + i;
  const Cell fn = *field;
  if (function::is_shared(&fn)) {
    // src's own method not yet made real, src with the words its template
    // was made for: the copy for dst is made from the same template (the
    // words it binds are dst's, the last bind of a copy decides).
    const Node t = function::more_node(&fn);
    // (A literal made ahead and written since: src's method as made real
    // differs from the template.)
    if (function::context_of(&fn) == sctx && get_int(cells_of(t) + T_FIELDS) == fields &&
        !function::materialized(&fn) && !literal_written(sctx, function::shared_slot(&fn))) {
      *field = shared_cell(dctx, function::spec_node(&fn), t, fn.header, i);
      return true;
    }
  } else {
    Node t = template_of(&fn);
    while (t && !current(t, &fn, sctx, fields)) t = older(t);
    if (t) {
      *field = shared_cell(dctx, function::spec_node(&fn), t, fn.header, i);
      return true;
    }
  }
  return share_made(src, dst, i, fields);
}

namespace {

// What the last clones of a few prototypes got, by the prototype's context:
// the shared method of each method field, its owner left out. While the
// binding epoch stands still, each of the prototype's method fields holds the
// same function (a callable stored into a context moves it), each template
// found for it is as it was found (a write into its code moves it, as does a
// word any context gains), and while no node compaction renumbered anything
// the nodes kept here are the same series. The context's stamp tells a new
// series that took a dead one's node.
struct KeptShares {
  Node ctx = 0;
  uint32_t stamp = 0, epoch = 0, moves = 0;
  int32_t era = 0, fields = 0;
  std::vector<std::pair<int32_t, Cell>> cells;
};
std::array<KeptShares, 16> kept_shares;

KeptShares& kept_for(Node ctx) { return kept_shares[(ctx * 0x9E3779B1u) >> 28]; }

}  // namespace

bool share_as_before(const Cell* src, Cell* dst, int32_t fields) {
  if (!sharing) return false;
  const Node sctx = object::context_of(src);
  const KeptShares& k = kept_for(sctx);
  if (k.ctx != sctx || k.stamp != stamp::of(sctx) || k.epoch != stamp::bindings() ||
      k.moves != collector::node_compactions || k.era != era || k.fields != fields)
    return false;
  const Node dctx = object::context_of(dst);
  Cell* values = context::values(dctx);
  for (const auto& [slot, c] : k.cells) {
    values[slot] = c;
    values[slot].w1 = dctx;
  }
  return true;
}

SharesState shares_state() { return {stamp::bindings(), collector::node_compactions}; }

void note_shares(const Cell* src, const Cell* dst, int32_t fields, SharesState before) {
  if (!sharing || before.epoch != stamp::bindings() || before.moves != collector::node_compactions) return;
  const Node sctx = object::context_of(src), dctx = object::context_of(dst);
  const Cell* from = context::values(sctx);
  const Cell* to = context::values(dctx);
  // Kept only when every method field is plain, so that another
  // prototype's entry in the slot is not lost for nothing.
  for (int32_t i = 0; i < fields; i++)
    if (is_type(to + i, T_FUNCTION) && (function::is_shared(from + i) || !function::is_shared(to + i))) return;
  KeptShares& k = kept_for(sctx);
  k.cells.clear();
  for (int32_t i = 0; i < fields; i++) {
    if (!is_type(to + i, T_FUNCTION)) continue;
    Cell c = to[i];
    c.w1 = 0;
    k.cells.emplace_back(i, c);
  }
  k.ctx = sctx;
  k.stamp = stamp::of(sctx);
  k.epoch = before.epoch;
  k.moves = before.moves;
  k.era = era;
  k.fields = fields;
}

}  // namespace method

namespace function {

const Cell* made_in(const Cell* fn, Node rec) {
  const int32_t slot = shared_slot(fn);
  SeriesBuf* b = buf_of(rec);
  for (const Cell *c = b->cells() + REC_PAIRS, *e = b->cells_tail(); c + 1 < e; c += 2)
    if (is_type(c, T_INTEGER) && get_int(c) == slot) return c + 1;
  return nullptr;
}

void materialize(Cell* fn) {
  if (!is_shared(fn)) return;
  const uint32_t new_line = fn->header & HDR_NEW_LINE;
  if (const Cell* made = materialized(fn)) {
    *fn = *made;
    fn->header |= new_line;
    return;
  }
  collector::KeepNodes keep;  // the caller's nodes stay where they are
  Cell* saved = stack::top();
  const Cell s = *fn;
  const Node owner = context_of(&s), t = more_node(&s);
  const int32_t slot = shared_slot(&s), fields = get_int(cells_of(t) + T_FIELDS);
  // What object::rebind_function makes of the prototype's method: a copy of
  // its context, a deep copy of its body bound to the owner's words of the
  // clone (with self), then to that context. The context may have been made
  // ahead, and some literals of the body with it.
  Cell* holder = stack::push(cells_of(t) + T_FN);
  const int32_t ahead = find_made(owner, ahead_key(slot));
  Node fctx = ahead >= 0 ? context_of(buf_of(context::made_methods(owner))->cells() + ahead)
                         : context::clone(holder, context::Kind::function);
  Cell* spec = stack::push_new();
  *spec = Cell{T_BLOCK, 0, spec_node(&s), 0};
  push(spec, cells_of(t), fctx, 0, 0, s.header & FN_FLAGS, M_ROOM);
  Cell* made = stack::top() - 1;
  Cell* body = stack::push(more(made));
  context::bind_first(body, owner, true, fields);
  context::bind(body, fctx, false);
  const bool as_template = !literal_written(owner, slot);
  take_literals(owner, slot, series::node_of(cells_of(t)), series::node_of(body));
  if (as_template) note_made_from(made, s);  // first: every copy of the cell bears its mark
  if (ahead >= 0) {
    Cell* c = buf_of(context::made_methods(owner))->cells() + ahead;
    c[-1] = make_integer(slot);
    c[0] = *made;
    if (++made_count == ~0u) made_count = 0;
  } else {
    record(owner, slot, made);
  }
  // Its meaning unchanged (the field's method is the same function), the
  // field's cell is a memo: it moves no binding epoch.
  Cell* field = context::values(owner) + slot;
  if (same_shared(field, &s)) *field = Cell{made->header | (field->header & HDR_NEW_LINE), made->w1, made->w2, made->w3};
  *fn = *made;
  fn->header |= new_line;
  stack::set_top(saved);
}

namespace {

// The copies real_literal made of a template's literal blocks for owners,
// by the copy's node: what each was copied from and for, and when, so that
// a closure made from such a copy is made from one template of the literal
// for every owner (method_sources). Weak: an entry goes when any node it
// names dies, and with a compaction (which renumbers them).
struct AheadCopy {
  Node copy = 0, from = 0, owner = 0, ahead = 0, mctx = 0;
  uint32_t clock = 0;  // the stamp clock when copied
  uint32_t moves = 0;
};
std::array<AheadCopy, 1024> ahead_copies;

AheadCopy& ahead_slot(Node copy) { return ahead_copies[(copy * 0x9E3779B1u) >> 22]; }

void sweep_ahead_copies() {
  for (AheadCopy& a : ahead_copies)
    if (a.copy && (!collector::is_marked(a.copy) || !collector::is_marked(a.from) ||
                   (a.owner && !collector::is_marked(a.owner)) ||
                   !collector::is_marked(a.ahead) || !collector::is_marked(a.mctx)))
      a = AheadCopy{};
}

// clock: the stamp clock when the copy was made.
void note_ahead_copy(Node copy, Node from, Node owner, Node ahead, Node mctx, uint32_t clock) {
  if (!method::sharing) return;
  static const bool swept = (collector::add_weak_sweeper(&sweep_ahead_copies), true);
  (void)swept;
  ahead_slot(copy) = AheadCopy{copy, from, owner, ahead, mctx, clock, collector::node_compactions};
}

// The entry of block b (at its head 0) when it is a copy noted above, as
// copied: nothing written into it since. Allocates nothing.
const AheadCopy* ahead_copy(const Cell* b) {
  const Node n = series::node_of(b);
  const AheadCopy& a = ahead_slot(n);
  if (a.copy != n || a.moves != collector::node_compactions || series::head(b) != 0 || !unwritten(n, a.clock, false))
    return nullptr;
  return &a;
}

// The owner's copy of literal block from, recorded for method slot, or null: the
// record's value cell, its key cell (with the stamp clock when copied) before
// it.
const Cell* recorded_literal(Node owner, int32_t slot, Node from) {
  const Node rec = context::made_methods(owner);
  if (!rec) return nullptr;
  for (const Cell *c = buf_of(rec)->cells() + REC_PAIRS, *e = buf_of(rec)->cells_tail(); c + 1 < e; c += 2)
    if (literal_key(c, slot) && series::node_of(c) == from) return c + 1;
  return nullptr;
}

}  // namespace

Node ahead_context(const Cell* fn) {
  if (!is_shared(fn)) return 0;
  const Node owner = context_of(fn), rec = context::made_methods(owner);
  if (!rec || !(buf_of(rec)->cells()->w2 & slot_bit(shared_slot(fn)))) return 0;
  const int32_t at = find_made(owner, ahead_key(shared_slot(fn)));
  return at < 0 ? 0 : context_of(buf_of(context::made_methods(owner))->cells() + at);
}

Node context_ahead(const Cell* fn) {
  if (const Node c = ahead_context(fn)) return c;
  collector::KeepNodes keep;
  Cell* saved = stack::top();
  Cell s = *fn;
  s.header &= ~HDR_NEW_LINE;
  const Node owner = context_of(&s), t = more_node(&s);
  // The context materialize would make, owned meanwhile by the method as
  // it stands.
  Cell* holder = stack::push(cells_of(t) + T_FN);
  const Node fctx = context::clone(holder, context::Kind::function);
  *context::owner(fctx) = s;
  record_pair(owner, shared_slot(&s), make_integer(ahead_key(shared_slot(&s))), *holder);
  if (++made_count == ~0u) made_count = 0;
  stack::set_top(saved);
  return fctx;
}

Cell* real_literal(Cell* fn, const Cell* lit_in) {
  collector::KeepNodes keep;
  const Cell lit = *lit_in;
  const Node owner = context_of(fn), t = more_node(fn), from = series::node_of(&lit);
  const int32_t slot = shared_slot(fn);
  Cell r = lit;
  if (const Cell* c = recorded_literal(owner, slot, from)) {
    set_series_node(&r, series::node_of(c));
    // Noted again: another owner's copy may have taken its place.
    if (const Node ahead = ahead_context(fn))
      note_ahead_copy(series::node_of(c), from, owner, ahead, shared_context(fn), c[-1].w3);
    return stack::push(&r);
  }
  const Node fctx = context_ahead(fn);
  const SharedMethod p = template_parts(t);
  const Remap m{p.prototype, p.context, owner, fctx, p.fields};
  const block::CloneVisit visit{&remap_copied, &m};
  Cell* copy = block::clone(&lit, true, true, &visit);
  set_series_node(&r, series::node_of(copy));
  record_pair(owner, slot, Cell{T_BLOCK, static_cast<uint32_t>(slot), from, stamp::clock},
              Cell{T_BLOCK, 0, series::node_of(copy), static_cast<uint32_t>(era)});
  note_ahead_copy(series::node_of(copy), from, owner, fctx, p.context, stamp::clock);
  *copy = r;
  return copy;
}

namespace {

// Functions func makes again and again from one literal body (a func inside
// a loop or a function's body: a closure made per call) are each a deep copy
// of it bound to a context of their own. Each one made from the same body
// and spec as they stand is, word for word, a copy of one template made from
// them, the template's context standing for its own: so a closure is noted
// as made from that template, as a method made real is, and the template's
// compiled form runs every one of them from its first call while its body
// is as made. The template is made at the second function made from a
// literal (one made once, as most are, costs nothing more); it never
// changes, and is used again only while the literal's blocks bear the
// stamps they had then (they bear the code mark, so a write into one moves
// the binding epoch sooner).
struct KeptSource {
  Node body = 0, spec = 0;
  uint32_t bstamp = 0, sstamp = 0;
  Node t = 0;  // the template, or 0 while the literal was met once (or it died)
  uint32_t moves = 0;  // the node compactions when t was made
  uint32_t used = 0;  // the collections count when a function was last made from it
  int32_t era = 0;
  bool refused = false;  // the body cannot be checked (make_source_template)
  // The spec holds no block (a type block's words are looked up anew), so
  // while it bears its stamp it validates as it did, to flags, and a
  // function made from it takes the template's argument cache.
  bool flat = false;
  uint32_t flags = 0;
};
std::array<KeptSource, 256> kept_sources;

uint32_t plain_stamp(Node n) { return stamp::of(n) & ~stamp::CODE_MARK; }

// A template kept here lives on between the functions made from it (a
// closure made per call often dies before the next is made) while it is in
// use: through the collection after its last use. One let go sooner would
// be made and decoded again at each call of a closure's maker; one kept
// longer would keep what its literal names alive (a method's literal names
// its object, and that object the objects it holds).
// (Both tables of literals, kept_sources and method_sources below.)
template <auto& table>
void mark_templates() {
  for (auto& k : table)
    if (k.t && collector::collections - k.used <= 1) collector::mark_node(&k.t);
}

// The entry of a literal that died is let go: a node kept here is read only
// while it lives.
template <auto& table>
void sweep_templates() {
  for (auto& k : table) {
    if (k.body && (!collector::is_marked(k.body) || !collector::is_marked(k.spec))) k = {};
    else if (k.t && !collector::is_marked(k.t)) k.t = 0;
  }
}

// Whether template t, made from a literal, is what a copy of it would be
// made from now. Allocates nothing.
bool source_current(Node t) {
  const Cell* c = cells_of(t);
  return get_int(c + T_ERA) == era && (unchanged_since_checked(c) || sources_as_made(t));
}

// The template of the functions made from body with spec (both roots, at
// their heads), flags their attributes: a copy of body bound to a context
// made from spec, as push makes each one; 0 when the body cannot be
// checked. Its prototype proto (none: no word of it stands for an owner's),
// of fields words, is that of the method whose literal body is.
Node make_source_template(const Cell* spec, const Cell* body, uint32_t flags, const Cell& proto = fixed_none,
                          int32_t fields = 0) {
  collector::KeepNodes keep;
  std::vector<Node> blocks;
  if (!body_blocks(series::node_of(body), blocks)) return 0;
  Cell* saved = stack::top();
  const Node tn = series::node_of(new_template(T_SOURCE + blocks.size()));
  const Node tctx = context::make_from_spec(spec, true, false, context::Kind::function);
  Cell* tf = stack::push_new();
  *tf = Cell{T_FUNCTION | flags, tctx, series::node_of(spec), tn};
  *context::owner(tctx) = *tf;
  const Cell copy = *context::clone_bound(body, tctx);
  fill_template(tn, copy, *tf, proto, fields, tctx, blocks);
  stack::set_top(saved);
  return tn;
}

// Closures made in a method's runs for its owners, from the method's
// template's literal spec and body (through each owner's copies of them,
// real_literal's): one template for every owner, made from the literals,
// its field words the prototype's, its form reading them in each closure's
// owner. The copies of the literals for an owner are, word for word, the
// literals with the prototype's field words turned to the owner and the
// method's template context's to the context made ahead for it; so a
// closure made from them is the template's with its own context, those two
// turned too (own_body). Kept while the literals bear the stamps they had
// when it was made, and the copies theirs since they were made.
struct MethodSource {
  Node body = 0, spec = 0;  // the template's literals
  uint32_t bstamp = 0, sstamp = 0;
  Node t = 0;
  uint32_t moves = 0, used = 0;
  int32_t era = 0;
  uint32_t made = 0;  // the stamp clock when t was made
  uint32_t flags = 0;
};
std::array<MethodSource, 256> method_sources;

// The entry of the literal body lb: one of the two of its pair of slots,
// its own if there, else the one used less lately (two literals met in
// turn each keep theirs).
MethodSource& method_source(Node lb) {
  const size_t i = (lb * 0x9E3779B1u) >> 24;
  MethodSource& a = method_sources[i];
  MethodSource& b = method_sources[i ^ 1];
  if (a.body == lb) return a;
  if (b.body == lb) return b;
  return a.used <= b.used ? a : b;
}

// Whether k holds a template of the literals lb (body) and ls (spec) as
// they are now.
bool source_kept(const MethodSource& k, Node lb, Node ls) {
  return k.body == lb && k.spec == ls && k.bstamp == plain_stamp(lb) && k.sstamp == plain_stamp(ls) &&
         k.era == era && k.t && k.moves == collector::node_compactions && source_current(k.t);
}

// Whether a copy of k's literal body made at stamp clock is what a copy
// made now would be: nothing written into the literal since.
bool body_as_copied(const MethodSource& k, uint32_t clock) {
  return k.bstamp <= clock && (k.made <= clock || unwritten(k.body, clock, false));
}

}  // namespace

void forget_closures() {
  kept_sources.fill(KeptSource{});
  method_sources.fill(MethodSource{});
  ahead_copies.fill(AheadCopy{});
  static const bool hooked = (collector::add_weak_sweeper(&sweep_templates<kept_sources>),
                              collector::add_weak_sweeper(&sweep_templates<method_sources>), true);
  (void)hooked;
  collector::add_root_marker_once<mark_templates<kept_sources>>();
  collector::add_root_marker_once<mark_templates<method_sources>>();
}

namespace {

// What push makes of a literal, made from template t instead (flags the
// attributes of spec): a copy of its context, and of its body with the words
// of that context turned to the copy's. The body's copy waits until
// something needs it (own_body): until then the template's form runs the
// closure, and its body is the template's, which never changes. cache: the
// template's argument cache serves (the spec is its series, and flat).
// owner: the closure's owner, whose fields the template's words for the
// prototype's name (0 for a closure made from a literal of its own); ahead
// stands for the context mctx whose words the literals hold: the context
// made ahead for the method, or the own context of the closure in whose run
// the literals were (0: none).
void push_from_template(const Cell* spec, Node t, uint32_t flags, bool cache, Node owner, Node ahead, Node mctx) {
  Cell* saved = stack::top();
  Cell* holder = stack::push(cells_of(t) + T_FN);
  const Node fctx = context::clone(holder, context::Kind::function);  // holder keeps it
  const int room_cells = M_LAZY + 1 - M_FROM + (ahead ? 2 : 0);
  push(spec, nullptr, fctx, 0, 0, flags, room_cells);
  Cell made = stack::top()[-1];
  Cell* m = function::more(&made);
  m[0] = cells_of(t)[0];
  const Cell* tmore = cells_of(t);
  if (cache && is_type(tmore + 1, T_BLOCK)) m[1] = tmore[1];
  // The more block is fresh: its room taken in one step, unstamped.
  SeriesBuf* b = buf_of(more_node(&made));
  Cell* room = reinterpret_cast<Cell*>(memory::alloc_tail(b, room_cells * 16));
  room[M_FROM - M_FROM] = Cell{T_FUNCTION | flags | HDR_SHARED_METHOD, owner ? owner : fctx, series::node_of(spec), t};
  room[M_CHECKED - M_FROM] = Cell{T_INTEGER, static_cast<uint32_t>(era), stamp::bindings(), stamp::clock};
  room[M_CALLS - M_FROM] = Cell{T_INTEGER, 1, 0, 0};  // a closure's, no call yet
  room[M_LAZY - M_FROM] = cells_of(t)[T_FN];
  if (ahead) {
    room[M_AHEAD - M_FROM] = Cell{T_BLOCK, 0, ahead, 0};
    room[M_AHEAD + 1 - M_FROM] = Cell{T_BLOCK, 0, mctx, 0};
  }
  b->flags |= SER_LAZY_BODY;
  made.header |= HDR_MADE_FROM;
  stack::set_top(saved);
  *stack::push_new() = made;
}

// A closure made from an owner's copies of a method's literals (both noted
// by real_literal, as copied, for the same owner and method), from the
// template of those literals; false when it cannot be (nothing pushed).
bool push_method_closure(const Cell* spec, const Cell* body) {
  const AheadCopy* b = ahead_copy(body);
  if (!b) return false;
  const AheadCopy* s = ahead_copy(spec);
  if (!s || s->owner != b->owner || s->ahead != b->ahead || s->mctx != b->mctx || !plain_spec(series::node_of(spec)))
    return false;
  // The owner's method context made ahead and the method's template
  // context: the owner object and its prototype from the method's template.
  // (No owner: a closure's own copies, of a closure made from a literal of
  // its own, whose template names no prototype.)
  const Cell* mc = nullptr;
  if (b->owner) {
    const Cell* mfn = context::owner(b->ahead);
    if (!is_shared(mfn) || context_of(mfn) != b->owner) return false;
    mc = cells_of(more_node(mfn));
    if (context_of(mc + T_FN) != b->mctx) return false;
  }
  MethodSource& k = method_source(b->from);
  const Node lb = b->from, ls = s->from;
  if (!source_kept(k, lb, ls)) {
    collector::KeepNodes keep;
    // Read before anything allocates: the template's cells may move.
    const Cell proto = mc ? mc[T_PROTO] : fixed_none;
    const int32_t fields = mc ? get_int(mc + T_FIELDS) : 0;
    Cell* saved = stack::top();
    const uint32_t flags = validate(spec);
    // Made from the literals themselves, not an owner's copies, whose words
    // would keep that owner alive as long as the template.
    Cell* sp = stack::push_new();
    *sp = Cell{T_BLOCK, 0, ls, 0};
    Cell* lit = stack::push_new();
    *lit = Cell{T_BLOCK, 0, lb, 0};
    const Node t = make_source_template(sp, lit, flags, proto, fields);
    stack::set_top(saved);
    if (!t) return false;
    k = MethodSource{lb, ls, plain_stamp(lb), plain_stamp(ls), t, collector::node_compactions, 0, era,
                     stamp::clock, flags};
  }
  // The literals as the owner's copies were made from them: nothing
  // written since before the copies were made.
  if (!body_as_copied(k, b->clock) || k.sstamp > s->clock) return false;
  k.used = collector::collections;
  push_from_template(spec, k.t, k.flags, false, b->owner, b->ahead, b->mctx);
  return true;
}

}  // namespace

bool push_literal_closure(Cell* fn, const Cell* spec_lit, const Cell* body_lit) {
  if (!method::sharing || take_boot_bodies || !is_shared(fn) || materialized(fn) || !is_type(spec_lit, T_BLOCK) ||
      !is_type(body_lit, T_BLOCK) || series::head(spec_lit) != 0 || series::head(body_lit) != 0)
    return false;
  collector::KeepNodes keep;
  const Node owner = context_of(fn), lb = series::node_of(body_lit), ls = series::node_of(spec_lit);
  MethodSource* k = &method_source(lb);
  // The template is made by the maker's own way, at the first closure made
  // from these literals (its spec checked there, its errors the maker's).
  if (!source_kept(*k, lb, ls)) return false;
  // A copy of the body the owner holds already (a closure of its made the
  // maker's way) serves while it is as copied from the literal as it is
  // now; else the closure is made from it, the maker's way.
  if (const Cell* b = recorded_literal(owner, shared_slot(fn), lb)) {
    Cell copy = *body_lit;
    set_series_node(&copy, series::node_of(b));
    const AheadCopy* c = ahead_copy(&copy);
    if (!c || c->owner != owner || c->from != lb || c->ahead != ahead_context(fn) || !body_as_copied(*k, c->clock))
      return false;
  }
  Cell* saved = stack::top();
  const Node ahead = context_ahead(fn);
  const Node mctx = template_parts(more_node(fn)).context;
  Cell* spec = real_literal(fn, spec_lit);
  const AheadCopy* s = ahead_copy(spec);
  if (!source_kept(*k, lb, ls) || !s || s->owner != owner || s->from != ls || s->ahead != ahead || k->sstamp > s->clock ||
      !plain_spec(series::node_of(spec))) {
    stack::set_top(saved);
    return false;
  }
  k->used = collector::collections;
  push_from_template(spec, k->t, k->flags, false, owner, ahead, mctx);
  saved[0] = stack::top()[-1];
  stack::set_top(saved + 1);
  return true;
}

void push_closure(const Cell* spec, const Cell* body) {
  if (!method::sharing || take_boot_bodies || !is_type(body, T_BLOCK) || series::head(body) != 0 ||
      series::head(spec) != 0) {
    push(spec, body, 0, 0, 0, validate(spec));
    return;
  }
  collector::KeepNodes keep;
  if (push_method_closure(spec, body)) return;
  const Node sb = series::node_of(body), sp = series::node_of(spec);
  KeptSource& k = kept_sources[(sb * 0x9E3779B1u) >> 24];
  if (k.body != sb || k.spec != sp || k.bstamp != plain_stamp(sb) || k.sstamp != stamp::of(sp) || k.era != era) {
    const uint32_t flags = validate(spec);
    k = KeptSource{sb, sp, plain_stamp(sb), stamp::of(sp), 0, 0, 0, era, false, plain_spec(sp), flags};
    push(spec, body, 0, 0, 0, flags);
    return;
  }
  const uint32_t flags = k.flat ? k.flags : validate(spec);
  Cell* saved = stack::top();
  if (!k.refused &&
      (!k.t || k.moves != collector::node_compactions || !source_current(k.t))) {
    const Cell* s = stack::push(spec);
    const Cell* b = stack::push(body);
    k.t = make_source_template(s, b, flags);
    stack::set_top(saved);
    k.refused = !k.t;
    k.moves = collector::node_compactions;
  }
  if (k.refused) {
    push(spec, body, 0, 0, 0, flags);
    return;
  }
  k.used = collector::collections;
  push_from_template(spec, k.t, flags, k.flat, 0, 0, 0);
}

namespace {

// What block::clone (deep, parens and paths too) makes of series cell c,
// with remap_copied's visit, as a node: made without the data stack, whose
// cells above its top may be a compiled run's, and never collecting.
Node copy_remapped(const Cell* c, const Remap& r, std::vector<std::pair<Node, Node>>* copied = nullptr) {
  const Node from = series::node_of(c);
  const int32_t head = series::head(c);
  const int32_t n = std::max(0, static_cast<int32_t>(buf_of(from)->cell_count()) - head);
  const Node to = memory::alloc_cell_buffer(n > 0 ? n : 1);
  if (copied && head == 0) copied->emplace_back(from, to);
  SeriesBuf* d = buf_of(to);
  std::memcpy(d->cells(), buf_of(from)->cells() + head, static_cast<size_t>(n) * 16);
  d->tail += static_cast<Off>(n) * 16;
  remap_copied(d->cells(), n, &r);
  for (int32_t i = 0; i < n; i++) {
    const TypeId t = type_of(buf_of(to)->cells() + i);
    if (!(t == T_BLOCK || (t != T_HASH && series::block_like(t)))) continue;
    const Node sub = copy_remapped(buf_of(to)->cells() + i, r, copied);
    Cell* x = buf_of(to)->cells() + i;
    x->w1 = 0;
    set_series_node(x, sub);
    x->w3 = 0;
  }
  return to;
}

}  // namespace

void own_body(const Cell* fn) {
  // Never a collection: a caller reading a function's body keeps pointers
  // into series buffers, as it did when reading it allocated nothing.
  collector::NoCollection hold;
  collector::KeepNodes keep;
  const Node mn = more_node(fn);
  SeriesBuf* b = buf_of(mn);
  b->flags &= ~SER_LAZY_BODY;
  const Cell body = b->cells()[0];
  Remap r{0, context_of(b->cells() + M_LAZY), 0, context_of(fn), 0};
  if (b->cell_count() > M_AHEAD + 1 && is_type(b->cells() + M_AHEAD, T_BLOCK)) {
    // A closure of a method's run: its owner's fields and the context made
    // ahead for the method, as its owner's copies of the literals have them.
    const Cell* c = b->cells();
    const SharedMethod p = template_parts(more_node(c + M_LAZY));
    r.proto = p.prototype;
    r.fields = p.fields;
    r.owner = context_of(c + M_FROM);
    r.ahead = series::node_of(c + M_AHEAD);
    r.mctx = series::node_of(c + M_AHEAD + 1);
  }
  // A closure of its own literal's template: each block of its copy is
  // noted as copied from the template's, so that a closure its run makes
  // from two of them is made from one template of those for every such
  // closure (push_method_closure), its words of this closure's context
  // turned to it as its words of a method's are turned to the context made
  // ahead.
  std::vector<std::pair<Node, Node>> copied;
  const bool note = !r.mctx && method::sharing;
  const Cell copy{T_BLOCK, 0, copy_remapped(&body, r, note ? &copied : nullptr), 0};
  Cell* c = buf_of(mn)->cells();
  c[0] = copy;
  c[M_LAZY] = fixed_none;
  // As a closure made with its copy at once: the copy's blocks bear the
  // code mark and are as made now.
  unwritten(series::node_of(&copy), stamp::clock, true);
  for (const auto& [from, to] : copied) note_ahead_copy(to, from, 0, r.fctx, r.tctx, stamp::clock);
  if (is_type(c + M_CHECKED, T_INTEGER)) c[M_CHECKED].w3 = stamp::clock;
}

bool made_from(const Cell* fn, Node* tmpl, Node* owner, MadeAsk ask) {
  SeriesBuf* b = buf_of(more_node(fn));
  if (b->cell_count() <= M_CALLS) return false;
  Cell* c = b->cells();
  if (!is_shared(c + M_FROM)) return false;
  if (b->cell_count() > M_AHEAD + 1 && is_type(c + M_AHEAD, T_BLOCK)) {
    // A closure of a method's run: its words of the method's context read
    // through the template context, which only while the method runs for
    // the closure's owner holds the values of the context made ahead.
    const Off v = stack::values_of(series::node_of(c + M_AHEAD));
    if (!v || v != stack::values_of(series::node_of(c + M_AHEAD + 1))) return false;
  }
  if (ask != MadeAsk::run) {
    if (c[M_CALLS].w2 >= (c[M_CALLS].w1 ? M_HOT_CLOSURE : M_HOT)) return false;
    if (ask == MadeAsk::call) c[M_CALLS].w2++;
  }
  const Node t = more_node(c + M_FROM);
  if (c[M_CHECKED].w2 != stamp::bindings() || c[M_CHECKED].w1 != static_cast<uint32_t>(era)) {
    // Something may have changed since the last look: each block as made,
    // and the context with the template context's words.
    if (c[M_CHECKED].w1 != static_cast<uint32_t>(era) ||
        context::size(context_of(fn)) != context::size(context_of(cells_of(t) + T_FN)) ||
        !unwritten(series::node_of(c), c[M_CHECKED].w3, false)) {
      // Never again: a stamp once moved does not come back.
      c[M_FROM] = fixed_none;
      return false;
    }
    c[M_CHECKED].w2 = stamp::bindings();
  }
  *tmpl = t;
  *owner = context_of(c + M_FROM);
  return true;
}

bool closure_hot(const Cell* fn) {
  SeriesBuf* b = buf_of(more_node(fn));
  if (b->cell_count() <= M_CALLS) return false;
  const Cell* c = b->cells();
  return is_shared(c + M_FROM) && c[M_CALLS].w1 && c[M_CALLS].w2 >= M_HOT_CLOSURE;
}

const Cell* body_view(const Cell* fn) {
  if (!is_shared(fn)) return more(fn);
  if (const Cell* made = materialized(fn)) return more(made);
  return cells_of(more_node(fn));
}

bool ahead_written(const Cell* fn) {
  return is_shared(fn) && !materialized(fn) && literal_written(context_of(fn), shared_slot(fn));
}

bool shared_method(const Cell* fn, SharedMethod* out) {
  if (!is_shared(fn) || materialized(fn)) return false;
  const Cell* c = cells_of(more_node(fn));
  *out = SharedMethod{context_of(fn),
                      more_node(fn),
                      series::node_of(c),
                      context_of(c + T_FN),
                      object::context_of(c + T_PROTO),
                      get_int(c + T_FIELDS),
                      shared_slot(fn)};
  return true;
}

const Cell* template_function(const Cell* fn) {
  SeriesBuf* b = buf_of(more_node(fn));
  if (b->cell_count() <= M_CALLS || !is_shared(b->cells() + M_FROM)) return nullptr;
  return cells_of(more_node(b->cells() + M_FROM)) + T_FN;
}

bool method_closure_contexts(const Cell* fn, Node* ahead, Node* mctx) {
  SeriesBuf* b = buf_of(more_node(fn));
  if (b->cell_count() <= M_AHEAD + 1 || !is_type(b->cells() + M_AHEAD, T_BLOCK)) return false;
  *ahead = series::node_of(b->cells() + M_AHEAD);
  *mctx = series::node_of(b->cells() + M_AHEAD + 1);
  return true;
}

SharedMethod template_parts(Node t) {
  const Cell* c = cells_of(t);
  return SharedMethod{0, t, series::node_of(c), context_of(c + T_FN), object::context_of(c + T_PROTO),
                      get_int(c + T_FIELDS), -1};
}

}  // namespace function

}  // namespace xeb
