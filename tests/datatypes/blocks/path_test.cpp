// The path types and paren!.
#include "blocks_fixture.h"

#include "datatypes/typeset.h"

namespace xeb::test {
namespace {

TEST_F(Blocks, PathText) {
  struct Case {
    const char* text;
    const char* molded;
    const char* formed;
  };
  // Form drops the set, get and lit markers that mold keeps, so every case forms as a plain a/b.
  const Case cases[] = {
      {"a/b", "a/b", "a/b"},
      {"a/b:", "a/b:", "a/b"},
      {":a/b", ":a/b", "a/b"},
      {"'a/b", "'a/b", "a/b"},
      {"a/1", "a/1", "a/1"},
  };
  for (const Case& c : cases) {
    Cell* p = val(c.text);
    EXPECT_EQ(mold(p), c.molded);
    EXPECT_EQ(form(p), c.formed);
  }
}

TEST_F(Blocks, ParenMold) {
  Cell* p = val("(a ~b)");
  // The "~" marker on b makes mold break the line before it; the second argument 1 molds only the
  // contents, without the parens.
  EXPECT_EQ(mold(p), "(a\nb)");
  EXPECT_EQ(mold(p, 1), "a\nb");
  EXPECT_EQ(mold(read("(x) [y]")), "[(x) [y]]");
}

TEST_F(Blocks, PathContainingItselfMoldsOnce) {
  Cell* p = val("a/b");
  // The path now holds itself, so mold writes "..." where the repeat begins instead of recursing.
  block::xs_append(p, p);
  EXPECT_EQ(mold(p), "a/b/...");
}

TEST_F(Blocks, PathMakeToCopy) {
  Cell* proto = stack::push(&fixed_none);
  // An integer spec gives an empty path with at least 16 cells reserved; the float 2.9 below
  // reserves at least 32.
  path::make(proto, integer(0), T_PATH);
  EXPECT_TRUE(is_type(proto, T_PATH));
  EXPECT_EQ(length(proto), 0);
  EXPECT_GE(block::buf(proto)->size, 16);
  path::make(proto, push(float_::make_cell(2.9)), T_SET_PATH);
  EXPECT_TRUE(is_type(proto, T_SET_PATH));
  EXPECT_GE(block::buf(proto)->size, 32);
  // A block spec supplies the elements, and the type argument sets the path kind, so [x y] molds
  // as :x/y.
  path::make(proto, val("[x y]"), T_GET_PATH);
  EXPECT_EQ(mold(proto), ":x/y");
  EXPECT_EQ(error_code_of([&] { path::make(proto, val("\"s\""), T_PATH); }), code(Err::bad_make_arg));
  Cell ts{T_TYPESET, 0, 0, 0};
  // to with a value that is not a series makes a one-element path holding it.
  path::to(proto, push(ts), T_PATH);
  EXPECT_EQ(length(proto), 1);
  EXPECT_TRUE(is_type(block::buf(proto)->cells(), T_TYPESET));
  Cell* sp = val("a/b:");
  Cell* out = stack::push(&fixed_none);
  // The copy slot registered for set-path! must exist and keep the set-path type in the copy.
  auto copy = datatype::slot<A_COPY>(T_SET_PATH);
  ASSERT_NE(copy, nullptr);
  copy(sp, out, nullptr, 0, nullptr);
  EXPECT_EQ(mold(out), "a/b:");
}

TEST_F(Blocks, RegisteredSlotsFollowTheirParents) {
  // Paths neither sort nor trim; paren! sorts but does not trim.
  EXPECT_EQ(datatype::slot_of(T_PATH, A_SORT), nullptr);
  EXPECT_EQ(datatype::slot_of(T_SET_PATH, A_TRIM), nullptr);
  EXPECT_EQ(datatype::slot_of(T_GET_PATH, A_RANDOM), nullptr);
  EXPECT_NE(datatype::slot_of(T_PAREN, A_SORT), nullptr);
  EXPECT_EQ(datatype::slot_of(T_PAREN, A_TRIM), nullptr);
  // lit-path! shares block!'s find and path!'s form, so its slots are the very same functions.
  EXPECT_EQ(datatype::slot_of(T_LIT_PATH, A_FIND), datatype::slot_of(T_BLOCK, A_FIND));
  EXPECT_EQ(datatype::slot_of(T_LIT_PATH, A_FORM), datatype::slot_of(T_PATH, A_FORM));
}

}  // namespace
}  // namespace xeb::test
