// Change stamps: every edit of a block moves its node's stamp, every change
// of what a word may be called as moves the binding epoch, and reading
// moves neither. A write path that forgets to bump shows here as a cache
// that would run stale code.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/object.h"
#include "datatypes/series.h"
#include "datatypes/word.h"
#include "runtime/collector.h"
#include "runtime/stamp.h"
#include "tests/language/booted_cases.h"
#include "tests/support/big_stack.h"
#include "tests/support/source_dir.h"

namespace xeb::test {
namespace {

class Stamps : public BootedCases {
 protected:
  // The node of the block a global word holds.
  static Node node_of_word(const char* name) {
    Cell* v = context::get(word::load(name));
    EXPECT_TRUE(series::block_like(type_of(v))) << name;
    return series::node_of(v);
  }

  struct Edit {
    const char* code;
    const char* word = "b";  // the block whose stamp must move
  };

  // Runs setup, then code with the collector off (so the node stays the
  // same), and answers whether the word's block's stamp moved.
  static bool moves(const std::string& setup, const Edit& e) {
    EXPECT_EQ(run(setup).rfind("error", 0), std::string::npos) << setup;
    Node n = node_of_word(e.word);
    uint32_t before = stamp::of(n);
    int was = collector::enabled;
    collector::enabled = 0;
    std::string out = run(e.code);
    collector::enabled = was;
    EXPECT_EQ(out.rfind("error", 0), std::string::npos) << e.code << " -> " << out;
    EXPECT_EQ(node_of_word(e.word), n) << e.code;
    return stamp::of(n) != before;
  }
};

constexpr const char* kSetup =
    "b: [1 none 3 [4 5] x y none] c: b/4 o: make object! [x: 10 y: 20] h: make hash! [a 1 b 2] b2: [a 1 b 2] "
    "p: first [(1 x)] pt: to path! [a b c]";

TEST_F(Stamps, EveryEditOfABlockMovesItsStamp) {
  const Edit edits[] = {
      {"append b 9"},
      {"append/only b [9]"},
      {"insert b 9"},
      {"insert/dup b 0 3"},
      {"insert at b 3 [7 8]"},
      {"change b 9"},
      {"change/part b [7 8 9] 2"},
      {"remove b"},
      {"remove/part next b 2"},
      {"clear at b 3"},
      {"poke b 2 'z"},
      {"b/2: 'z"},
      {"b/4/1: 0", "c"},
      {"b2/a: 7", "b2"},
      {"put b2 'c 3", "b2"},
      {"put h 'a 7", "h"},
      {"h/b: 8", "h"},
      {"reverse b"},
      {"reverse/part b 2"},
      {"sort [3 1 2] sort b2", "b2"},
      {"sort/skip b2 2", "b2"},
      {"sort/compare b2 func [a b] [(mold a) > (mold b)]", "b2"},
      {"swap b next b"},
      {"take b"},
      {"take/last b"},
      {"move b next next b"},
      {"trim b"},
      {"random b"},
      {"alter b 'x"},
      {"replace b 'x 'q"},
      {"replace/all b [x y] 0"},
      {"remove-each v b [integer? v]"},
      {"bind b o"},
      {"bind c o", "c"},
      {"new-line b true"},
      {"new-line/all b false"},
      {"reduce/into [1 + 1] b"},
      {"compose/into [(1 + 1)] b"},
      {"parse b [some [change integer! (0) | skip]]"},
      {"parse b [to end insert 9]"},
      {"parse b [remove skip to end]"},
      {"repend b [1 + 2]"},
      {"collect/into [keep 1] b"},
      {"append c 6", "c"},
      {"forall b [b/1: 0]"},
      {"foreach [v] b [c/1: v]", "c"},
      {"b/4/(1): 0", "c"},
      {"change/dup b 0 2"},
      {"insert/part b [7 8 9] 2"},
      {"append/dup b 0 2"},
      {"take/part b 2"},
      {"sort/part b2 2", "b2"},
      {"sort/reverse b2", "b2"},
      {"replace/case b 'x 'q"},
      {"new-line/skip b true 2"},
      {"compose/deep/into [[(1)]] b"},
      {"transcode/into \"7 8\" b"},
      {"load/into \"7 8\" b"},
      {"set-slot-quiet b 0"},
      {"p/1: 9", "p"},
      {"append p 9", "p"},
      {"poke pt 2 'z", "pt"},
      {"append pt 'd", "pt"},
      {"insert h 'c", "h"},
      {"remove h", "h"},
      {"poke h 1 'z", "h"},
      {"make object! c", "c"},  // binds the body where it lies
  };
  for (const Edit& e : edits) EXPECT_TRUE(moves(kSetup, e)) << e.code;
}

// Every block one case may run or edit: its stamp and a digest of its cells.
// A word's index and, in a path, a word's context are left out of the
// digest: filling them in is a memo that leaves what the cell means as it
// was.
struct Seen {
  uint32_t stamp;
  uint64_t digest;
};
using Snapshot = std::unordered_map<Node, Seen>;

bool path_like(TypeId t) { return t == T_PATH || t == T_SET_PATH || t == T_GET_PATH || t == T_LIT_PATH; }

uint64_t digest_of(Node n, bool path) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint32_t v) { h = (h ^ v) * 1099511628211ull; };
  SeriesBuf* b = buf_of(n);
  mix(b->cell_count());
  for (const Cell *c = b->cells(), *e = b->cells_tail(); c < e; c++) {
    mix(c->header);
    if (any_word(type_of(c))) {
      mix(word_symbol(c));
      if (!path) mix(word_context(c));
    } else {
      mix(c->w1), mix(c->w2), mix(c->w3);
    }
  }
  return h;
}

// Walks values (not their copies: nothing allocates here) through blocks,
// function bodies, object fields and the values of the global words the code
// names, from the case's code. The library's own values are left out (a
// global word holding what it held at boot): walking them for every case
// costs seconds and reaches no write path the cases' own blocks do not.
Snapshot snapshot(const Cell* code, const std::vector<Cell>& boot) {
  Snapshot seen;
  std::unordered_set<Node> contexts;
  std::unordered_set<int32_t> globals;
  std::vector<const Cell*> todo;
  auto push_all = [&](const Cell* c, int32_t n) {
    for (int32_t i = 0; i < n; i++) todo.push_back(c + i);
  };
  Node g = context::global();
  todo.push_back(code);
  while (!todo.empty()) {
    const Cell* v = todo.back();
    todo.pop_back();
    TypeId t = type_of(v);
    if (any_word(t)) {
      int32_t i = word_index(v);
      if (word_context(v) != g || i < 0 || i >= context::size(g) || !globals.insert(i).second) continue;
      const Cell* value = context::values(g) + i;
      if (static_cast<size_t>(i) >= boot.size() || std::memcmp(value, &boot[i], sizeof(Cell)) != 0)
        todo.push_back(value);
    } else if (series::block_like(t)) {
      Node n = series::node_of(v);
      if (!n || seen.count(n)) continue;
      // A cell left behind by an edit may name a series freed at once.
      if (!node_slot(n) || buf_of(n)->node != n) continue;
      seen[n] = {stamp::of(n), digest_of(n, path_like(t))};
      push_all(buf_of(n)->cells(), static_cast<int32_t>(buf_of(n)->cell_count()));
    } else if (t == T_FUNCTION) {
      todo.push_back(function::body_view(v));
    } else if (t == T_OBJECT || t == T_ERROR || t == T_PORT) {
      Node ctx = object::context_of(v);
      if (!ctx || !contexts.insert(ctx).second) continue;
      push_all(context::values(ctx), context::size(ctx));
    }
  }
  return seen;
}

TEST_F(Stamps, NoCaseOfTheTablesEditsABlockUnstamped) {
  // Every case of these tables runs between two snapshots, the collector
  // off so that nodes stay put: a block whose cells changed while its stamp
  // stayed was written by a path that forgot to bump.
  const char* files[] = {"dynamic.txt", "collections.txt", "series.txt", "parse.txt", "library.txt",
                         "reactivity.txt", "routines.txt", "values.txt", "calls.txt", "trace.txt",
                         "json.txt", "xebbin.txt", "lexer.txt", "csv.txt", "text_paths.txt",
                         "../evaluator/cases/words.txt", "../evaluator/cases/paths.txt",
                         "../evaluator/cases/functions.txt", "../evaluator/cases/evaluation.txt",
                         "../evaluator/cases/exits.txt", "../evaluator/cases/conditionals.txt",
                         "../datatypes/values/cases/objects.txt", "../datatypes/values/cases/functions.txt", "methods.txt"};
  // Some cases write files: in a fresh directory, not beside the tables'
  // own runs in the build folder.
  char dir[] = "/tmp/xeb-stamps-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  run("system/options/path: %" + std::string(dir) + "/");
  int was = collector::enabled;
  collector::enabled = 0;
  Node g = context::global();
  const std::vector<Cell> boot(context::values(g), context::values(g) + context::size(g));
  size_t ran = 0;
  // Cases that recurse until the language's limits stop them run on the
  // interpreter's own stack, as the program runs them.
  ASSERT_TRUE(run_on_big_stack([&] {
    for (const char* f : files) {
      for (const Case& c : read_cases(source_dir(XEB_LANGUAGE_CASES_DIR) + "/" + f)) {
        Snapshot before;
        Cell code = fixed_none;  // nodes stay put: read again after an error
        uint32_t collections = collector::collections;
        printed.clear();
        error_code_of([&] {
          Cell* loaded = load(c.src);
          code = *loaded;
          before = snapshot(loaded, boot);
          interpreter::eval_block(loaded, false);
        });
        cycles::reset();
        if (collector::collections != collections) continue;  // recycle: nodes may have moved
        Snapshot after = snapshot(&code, boot);
        for (const auto& [n, was_seen] : before) {
          auto now = after.find(n);
          if (now == after.end() || now->second.stamp != was_seen.stamp) continue;
          EXPECT_EQ(now->second.digest, was_seen.digest) << f << ":" << c.line << ": " << c.src;
        }
        ran++;
      }
    }
  }));
  collector::enabled = was;
  std::filesystem::current_path(back);
  std::filesystem::remove_all(dir);
  EXPECT_GT(ran, 900u);
}

TEST_F(Stamps, ReadingLeavesTheStampAlone) {
  // Otherwise every check would miss and the test above would prove nothing.
  const Edit reads[] = {
      {"pick b 2"},
      {"b/4/2"},
      {"find b 'x"},
      {"select b2 'b", "b2"},
      {"copy b"},
      {"length? b"},
      {"mold b"},
      {"do [1 + 2] first b"},
      {"foreach v b [v]"},
      {"parse b [some skip]"},
      {"sort copy b2", "b2"},
      {"reduce c", "c"},
      {"next b"},
  };
  for (const Edit& e : reads) EXPECT_FALSE(moves(kSetup, e)) << e.code;
}

TEST_F(Stamps, ANewNodeNeverShowsAStampSeenBefore) {
  // A node handed out again, or taken by compaction, gets a fresh stamp.
  run("b: [1 2]");
  uint32_t seen = stamp::of(node_of_word("b"));
  run("b: none recycle b: [3 4]");
  EXPECT_NE(stamp::of(node_of_word("b")), seen);
  EXPECT_GT(stamp::of(node_of_word("b")), 0u);
}

TEST_F(Stamps, ABlockCodeRunsFromKeepsItsMarkWhenItsNodeMoves) {
  // A write into a block that code runs from moves the binding epoch, the
  // check a cache of that code leans on; after a collection that moved the
  // block to another node (each one does in the moving stress) as before.
  run("b: [1 2]");
  stamp::mark_code(node_of_word("b"));
  run("recycle");
  uint32_t before = stamp::bindings();
  run("append b 3");
  EXPECT_NE(stamp::bindings(), before);
}

TEST_F(Stamps, TheBindingEpochMovesWhenACallableComesOrGoes) {
  struct Case {
    const char* setup;
    const char* code;
    bool moves;
  };
  const Case cases[] = {
      {"f: 1", "f: func [a] [a]", true},
      {"f: func [a] [a]", "f: 2", true},
      {"f: func [a] [a]", "f: :print", true},
      {"f: 1", "set 'f :append", true},
      {"f: 1", "set [g f] reduce [1 :append]", true},
      {"f: :print", "unset 'f", true},
      {"o: make object! [m: 1]", "o/m: func [] [1]", true},
      {"o: make object! [m: func [] [1]]", "o/m: 5", true},
      {"o: make object! [m: func [] [1]]", "set in o 'm 5", true},
      {"", "o: make object! [m: func [] [1]]", true},
      {"o: context [m: 1]", "o: make o [m: func [] [2]]", true},
      {"", "the-new-word-of-this-test: 1", true},
      {"o: make object! [m: 1 n: 2]", "set o reduce [func [] [1] 2]", true},
      {"o: make object! [m: func [] [1]]", "set o [5]", true},
      {"f: 1", "set/any 'f :print", true},
      {"f: 1", "parse reduce [:print] [set f skip]", true},
      {"f: :print", "parse [1] [set f skip]", true},
      // Plain values over plain values: a cache reads them afresh.
      {"x: 1", "x: 2", false},
      {"x: 1", "x: x + 1", false},
      {"o: make object! [m: 1]", "o/m: 2", false},
      {"x: 1", "set 'x 3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.setup).rfind("error", 0), std::string::npos) << c.setup;
    uint32_t before = stamp::bindings();
    std::string out = run(c.code);
    EXPECT_EQ(out.rfind("error", 0), std::string::npos) << c.code << " -> " << out;
    EXPECT_EQ(stamp::bindings() != before, c.moves) << c.setup << " | " << c.code;
  }
}

TEST_F(Stamps, AWrapRunsTheHooksAndNeverHandsOutZero) {
  static int wraps = 0;
  static bool registered = false;
  if (!registered) stamp::on_wrap([] { wraps++; });
  registered = true;
  int before = wraps;
  uint32_t keep = stamp::clock;
  run("b: [1]");
  Node n = node_of_word("b");
  stamp::clock = 0xFFFFFFFFu;
  stamp::bump(n);
  EXPECT_EQ(wraps, before + 1);
  EXPECT_NE(stamp::of(n), 0u);
  stamp::clock = std::max(keep, stamp::clock);
}

}  // namespace
}  // namespace xeb::test
