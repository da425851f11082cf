// Block storage, text, comparison and search.
#include "blocks_fixture.h"

#include "runtime/cycle.h"

namespace xeb::test {
namespace {

// --- Storage primitives ------------------------------------------------------

TEST_F(Blocks, HeadPastTailIsClampedOnlyWhereAsked) {
  // Two cells refer to one series, so shortening the series through one of them leaves the other's
  // head of 3 past the new tail of 1.
  Cell* b = read("a b c");
  Cell* other = stack::push(b);
  block::set_head(b, 3);
  block::xs_set_tail(other, 1);  // shortened through another reference
  // The unclamped length is the raw difference between tail and head: 1 - 3 = -2.
  EXPECT_EQ(block::xs_length_q(b), -2);
  EXPECT_EQ(block::xs_head(b), block::xs_tail(b));
  // head_of clamps as well and answers the tail, 1, while the cell itself still holds 3.
  EXPECT_EQ(block::head_of(b), 1);
}

TEST_F(Blocks, MakeAtGivesRoomForOneAtLeast) {
  Cell* c = stack::push(&fixed_none);
  // A negative size still makes an empty block! whose buffer has room for at least 16 cells.
  block::make_at(c, -5);
  EXPECT_TRUE(is_type(c, T_BLOCK));
  EXPECT_EQ(length(c), 0);
  EXPECT_GE(block::buf(c)->size, 16);
  EXPECT_GE(block::buf(block::push_only(0))->size, 16);
}

TEST_F(Blocks, SelectWordAndValue) {
  // The refinement /c does not count as the word c, and the final c has no value after it, so
  // selecting c answers none.
  Cell* b = read("a 1 B 2 /c 3 c");
  struct Case {
    const char* word;
    bool strict;
    const char* found;
  };
  const Case cases[] = {
      {"a", false, "1"}, {"b", false, "2"}, {"b", true, "none"}, {"c", false, "none"}, {"zz", false, "none"},
  };
  for (const Case& k : cases) {
    Cell* w = val(k.word);
    // strict makes the match case-sensitive, so b finds B only when strict is off.
    Cell* r = block::select_word(b, w, k.strict);
    Cell* out = stack::push(r);
    EXPECT_EQ(mold(out), k.found) << k.word;
  }
}

TEST_F(Blocks, InsertValueAndAppendToItself) {
  Cell* b = read("x a");
  Cell* z = val("z");
  block::set_head(b, 1);
  // The cell's head stays at 1 after the insert, and the mold from head 0 shows z in front of x.
  block::insert_value(b, z, false, true);
  EXPECT_EQ(block::head_of(b), 1);
  block::set_head(b, 0);
  EXPECT_EQ(mold(b), "[z x a]");
  block::xs_set_tail(b, 1);
  // The source is the block itself, cut to [z], and its one value is appended once, giving [z z].
  block::xs_append_values(b, b);  // appending a block to itself
  EXPECT_EQ(mold(b), "[z z]");
}

TEST_F(Blocks, CloneDeepCopiesBlocksAndWithAnyParens) {
  Cell* src = read("a [b] (c)");
  // With the third argument false, the nested block gets a buffer of its own but the paren's w2
  // stays shared; with it true, the paren is copied too.
  Cell* shallow = block::clone(src, true, false);
  Cell* any = block::clone(src, true, true);
  Cell* inner = block::buf(src)->cells() + 1;
  Cell* paren = block::buf(src)->cells() + 2;
  EXPECT_NE(block::buf(shallow)->cells()[1].w2, inner->w2);
  EXPECT_EQ(block::buf(shallow)->cells()[2].w2, paren->w2);
  EXPECT_NE(block::buf(any)->cells()[2].w2, paren->w2);
  EXPECT_EQ(mold(any), "[a [b] (c)]");
}

// --- Text --------------------------------------------------------------------

TEST_F(Blocks, MoldAndForm) {
  struct Case {
    const char* text;
    int only, flat;
    const char* molded;
  };
  // As these cases show, a value written after ~ starts a new line, indented four spaces inside a
  // block; flat drops those breaks and only drops the outer brackets.
  const Case cases[] = {
      {"", 0, 0, "[]"},
      {"a b", 1, 0, "a b"},
      {"~a ~b", 0, 0, "[\n    a\n    b\n]"},
      {"~a ~b", 0, 1, "[a b]"},
      {"a ~b", 0, 0, "[a\nb]"},
      {"x [~a ~b]", 0, 0, "[x [\n    a\n    b\n]]"},
      {"~x [~a]", 0, 0, "[\n    x [\n        a\n    ]\n]"},
      {"~a b", 1, 0, "a b"},
      {"a/b c: (d e) 'f :g", 0, 0, "[a/b c: (d e) 'f :g]"},
  };
  for (const Case& c : cases) EXPECT_EQ(mold(read(c.text), c.only, c.flat), c.molded) << c.text;
  EXPECT_EQ(form(read("a [b c] \"d\"")), "a b c d");
  // A string that ends in a newline is not followed by a space when formed.
  EXPECT_EQ(form(read("\"x\n\" y")), "x\ny");
}

TEST_F(Blocks, MoldAndFormPartBudgetStopsEarly) {
  Cell* b = read("aaa bbb ccc ddd");
  Cell* out = string::push_new(16);
  Cell* arg = integer(5);
  // With a part budget of 5, molding stops early: the output starts "[aaa " and stays under 12
  // bytes, and the count left is below 1.
  int left = block::mold(b, out, 0, 0, 0, arg, 5, 0);
  EXPECT_LT(left, 1);
  EXPECT_EQ(string::utf8_of(out).substr(0, 5), "[aaa ");
  EXPECT_LT(string::utf8_of(out).size(), 12u);
  // Stopping early must still pop every entry pushed on the cycle stack.
  EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(Blocks, SelfContainingBlockMoldsWithPlaceholder) {
  Cell* b = read("a");
  // The block now holds itself, so text marks the repeat with [...] in a mold, ... in a form, and
  // (...) for a paren.
  block::xs_append(b, b);
  EXPECT_EQ(mold(b), "[a [...]]");
  EXPECT_EQ(form(b), "a ...");
  Cell* p = val("(a)");
  block::xs_append(p, p);
  EXPECT_EQ(mold(p), "(a (...))");
}

TEST_F(Blocks, DeepNestingRaisesTooDeepAndRecovers) {
  Cell* outer = block::push_only(1);
  Cell* cur = stack::push(outer);
  // Each pass appends a fresh block to the current one and then steps into it, giving 1000 levels
  // of nesting; the pushed inner cell is popped each time.
  for (int i = 0; i < 1000; i++) {
    Cell* inner = block::push_only(1);
    block::xs_append(cur, inner);
    *cur = *inner;
    stack::pop(1);
  }
  // After too-deep is raised, the cycle depth is back to 0 and molding the next value works as
  // before.
  EXPECT_EQ(error_code_of([&] { mold(outer); }), code(Err::too_deep));
  EXPECT_EQ(cycles::depth(), 0u);
  EXPECT_EQ(mold(read("a [b]")), "[a [b]]");
  EXPECT_EQ(error_code_of([&] { block::clone(outer, true, false); }), code(Err::too_deep));
  EXPECT_EQ(mold(read("c")), "[c]");
}

// --- Comparison ----------------------------------------------------------------

TEST_F(Blocks, Compare) {
  struct Case {
    const char* a;
    const char* b;
    int op;
    bool expected;
  };
  const Case cases[] = {
      {"[1 2]", "[1 2.0]", COMP_EQUAL, true},
      {"[1 2]", "[1 2]", COMP_STRICT_EQUAL, true},
      {"[a b]", "[a c]", COMP_EQUAL, false},
      {"[a b]", "[a]", COMP_EQUAL, false},
      {"[1 2]", "[1 \"a\"]", COMP_LESSER, false},  // by type ids: string! before integer!
      {"[1 \"a\"]", "[1 2]", COMP_LESSER, true},
      {"[a b]", "(a b)", COMP_EQUAL, false},
      {"[]", "[a]", COMP_LESSER, true},
      {"[a]", "[]", COMP_GREATER, true},
      {"[]", "[a]", COMP_GREATER, false},
      {"[]", "[]", COMP_EQUAL, true},
      {"[1 2]", "[1 3]", COMP_LESSER, true},
      {"[1 2]", "[1 2 0]", COMP_LESSER, true},
      {"[a B]", "[a b]", COMP_EQUAL, true},
  };
  for (const Case& c : cases) {
    Cell* a = val(c.a);
    Cell* b = val(c.b);
    EXPECT_EQ(holds(a, b, c.op), c.expected) << c.a << " " << c.op << " " << c.b;
  }
  // Blocks and parens compare unequal without error, but ordering them raises invalid-compare.
  EXPECT_EQ(error_code_of([&] { holds(val("[a]"), val("(a)"), COMP_LESSER); }), code(Err::invalid_compare));
}

TEST_F(Blocks, CompareSelfContainingBlocksTerminates) {
  Cell* a = read("x");
  block::xs_append(a, a);
  Cell* b = read("x");
  block::xs_append(b, b);
  // Comparing two blocks that each contain themselves ends and answers 0 for equal.
  EXPECT_EQ(actions::compare(a, b, COMP_EQUAL), 0);
  EXPECT_EQ(cycles::depth(), 0u);
}

// --- Search ----------------------------------------------------------------------

// find's refinements as a compact spec: the series, the value, then flags.
struct FindCase {
  const char* series;
  const char* value;
  const char* refs;  // letters: t tail, m match, o only, l last, r reverse, c case
  int part, skip;    // 0: absent
  int start;         // the series' head
  const char* expected;
};

TEST_F(Blocks, Find) {
  // With part 2 only a and b are searched, so c is missed; with skip 2 only a and b at even
  // positions are keys, so 1 is missed; reverse from head 2 finds the a at 0, and from head 0
  // finds nothing.
  const FindCase cases[] = {
      {"a b c", "b", "", 0, 0, 0, "[b c]"},
      {"a b c", "b", "t", 0, 0, 0, "[c]"},
      {"a b c", "b", "m", 0, 0, 0, "none"},
      {"a b c", "a", "m", 0, 0, 0, "[a b c]"},
      {"a b c", "[b c]", "", 0, 0, 0, "[b c]"},
      {"a b c", "[b c]", "t", 0, 0, 0, "[]"},
      {"[b c] b c", "[b c]", "o", 0, 0, 0, "[[b c] b c]"},
      {"a 1 b 2", "b", "", 0, 2, 0, "[b 2]"},
      {"a 1 b 2", "1", "", 0, 2, 0, "none"},
      {"a b c", "c", "", 2, 0, 0, "none"},
      {"a b c", "b", "", 2, 0, 0, "[b c]"},
      {"a b a c", "a", "l", 0, 0, 0, "[a c]"},
      {"a b a c", "a", "l", 0, 0, 3, "[a c]"},  // last ignores the head
      {"a b a c", "a", "r", 0, 0, 2, "[a b a c]"},
      {"a b c", "a", "r", 0, 0, 0, "none"},
      {"a B", "b", "c", 0, 0, 0, "none"},
      {"a B", "b", "", 0, 0, 0, "[B]"},
      {"a b c", "x", "", 0, 0, 0, "none"},
      {"", "x", "", 0, 0, 0, "none"},
  };
  for (const FindCase& c : cases) {
    Cell* s = read(c.series);
    block::set_head(s, c.start);
    Cell* v = val(c.value);
    std::string_view r = c.refs;
    auto has = [&](char f) { return r.find(f) != std::string_view::npos ? 1 : 0; };
    Cell* part = c.part ? integer(c.part) : nullptr;
    Cell* skip = c.skip ? integer(c.skip) : nullptr;
    // The zeros and the null pointer between the case flag and skip are refinements these cases
    // leave off.
    Cell* out = block::find(s, v, part, has('o'), has('c'), 0, 0, nullptr, skip, has('l'), has('r'), has('t'),
                            has('m'));
    EXPECT_EQ(mold(out), c.expected) << c.series << " / " << c.value << " /" << c.refs;
  }
}

TEST_F(Blocks, FindTypesAndErrors) {
  Cell* s = read("a 1 \"x\"");
  Cell dt{T_DATATYPE, T_INTEGER, 0, 0};
  // A datatype as the value finds the first value of that type, here the integer 1.
  EXPECT_EQ(mold(block::find(s, push(dt), nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0)), "[1 \"x\"]");
  EXPECT_EQ(error_code_of([&] {
              // A skip that is not an integer raises invalid-refine-arg, a skip of 0 raises
              // out-of-range, and a non-integer part raises invalid-refine-arg.
              block::find(read("a"), val("a"), nullptr, 0, 0, 0, 0, nullptr, val("x"), 0, 0, 0, 0);
            }),
            code(Err::invalid_refine_arg));
  EXPECT_EQ(error_code_of([&] {
              block::find(read("a"), val("a"), nullptr, 0, 0, 0, 0, nullptr, integer(0), 0, 0, 0, 0);
            }),
            code(Err::out_of_range));
  EXPECT_EQ(error_code_of([&] {
              block::find(read("a"), val("a"), val("x"), 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0);
            }),
            code(Err::invalid_refine_arg));
}

TEST_F(Blocks, Select) {
  struct Case {
    const char* series;
    const char* value;
    int only;
    const char* expected;
  };
  // Without only, a block value matches as a run of values and select answers the value after it;
  // with only, it matches the nested block.
  const Case cases[] = {
      {"a 1 b 2", "b", 0, "2"},
      {"a 1 b", "b", 0, "none"},
      {"a b c d", "[a b]", 0, "c"},
      {"[a b] x", "[a b]", 1, "x"},
  };
  for (const Case& c : cases) {
    Cell* s = read(c.series);
    Cell* out = block::select(s, val(c.value), nullptr, c.only, 0, 0, 0, nullptr, nullptr, 0, 0);
    EXPECT_EQ(mold(stack::push(out)), c.expected) << c.series;
  }
}

TEST_F(Blocks, Put) {
  Cell* b = read("a 1");
  // put answers the value: for a key that is absent, key and value are appended; for a key
  // present, the value after it is replaced; a key at the end gets the value appended after it.
  Cell* r = block::put(b, val("b"), integer(2), 0);
  EXPECT_EQ(mold(r), "2");
  EXPECT_EQ(mold(b), "[a 1 b 2]");
  block::put(b, val("a"), integer(3), 0);
  EXPECT_EQ(mold(b), "[a 3 b 2]");
  Cell* last = read("k");
  block::put(last, val("k"), integer(9), 0);
  EXPECT_EQ(mold(last), "[k 9]");
}

TEST_F(Blocks, PathStep) {
  Cell* b = read("a 1 b [x]");
  PathStep step{};
  // An integer picks by one-based position; a word picks the value that follows it, or none when
  // absent.
  EXPECT_EQ(mold(block::eval_path(b, integer(2), nullptr, step)), "1");
  EXPECT_EQ(mold(block::eval_path(b, val("b"), nullptr, step)), "[x]");
  EXPECT_EQ(mold(block::eval_path(b, val("zz"), nullptr, step)), "none");
  block::eval_path(b, val("a"), integer(7), step);
  EXPECT_EQ(mold(b), "[a 7 b [x]]");
  // Setting through a key that the block lacks raises bad-path-set instead of appending.
  EXPECT_EQ(error_code_of([&] { block::eval_path(b, val("zz"), integer(1), step); }), code(Err::bad_path_set));
}

TEST_F(Blocks, MakeAndTo) {
  Cell* proto = stack::push(&fixed_none);
  block::make(proto, integer(0), T_BLOCK);
  EXPECT_EQ(mold(proto), "[]");
  block::make(proto, val("(a b)"), T_BLOCK);
  EXPECT_EQ(mold(proto), "[a b]");
  // to from a path! keeps its values in a paren!, and to from an integer wraps it as the block's
  // one value.
  block::to(proto, val("a/b"), T_PAREN);
  EXPECT_EQ(mold(proto), "(a b)");
  block::to(proto, integer(5), T_BLOCK);
  EXPECT_EQ(mold(proto), "[5]");
  EXPECT_EQ(error_code_of([&] { block::make(proto, val("x"), T_BLOCK); }), code(Err::bad_make_arg));
}

}  // namespace
}  // namespace xeb::test
