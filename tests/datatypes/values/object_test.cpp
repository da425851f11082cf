// object!: making from specs and prototypes, copies that own their series
// and functions, hooks, reflection, paths, construct and set.
#include <gtest/gtest.h>

#include "datatypes/function.h"
#include "datatypes/method.h"
#include "datatypes/object.h"
#include "datatypes/words.h"
#include "tests/support/source.h"

namespace xeb::test {
namespace {

using Objects = Source;

// Construct and set on objects, through their operations (the natives are
// the interpreter's).
TEST_F(Objects, ConstructAndSet) {
  struct ConstructCase {
    const char* spec;
    bool only;
    const char* mold;
  } cases[] = {
      {"a: b: 1 c: yes d: off e: none f: foo g: (1 + 1)", false,
       "make object! [a: 1 b: 1 c: true d: false e: none f: 'foo g: (1 + 1)]"},
      {"c: yes e: none z:", true, "make object! [c: 'yes e: 'none z: none]"},
      {"1 2 x: 3", false, "make object! [x: 3]"},
  };
  for (const ConstructCase& c : cases) {
    Cell* spec = load(c.spec);
    Cell* obj = object::construct(spec, nullptr, c.only);
    EXPECT_EQ(actions::mold_text(obj, 0, 1), c.mold) << c.spec;
    EXPECT_GT(static_cast<int32_t>(obj->w2), object::FIRST_CLASS);
  }
  // With a prototype: its class, its fields, the new words.
  Cell* protos = load("make object! [a: 1 b: 2]");
  interpreter::eval_block(protos, false);
  Cell* proto = stack::top() - 1;
  Cell* spec = load("b: 20 c: 30");
  Cell* obj = object::construct(spec, proto, false);
  EXPECT_EQ(actions::mold_text(obj, 0, 1), "make object! [a: 1 b: 20 c: 30]");
  EXPECT_EQ(obj->w2, proto->w2);
  EXPECT_EQ(actions::mold_text(proto, 0, 1), "make object! [a: 1 b: 2]");

  struct SetCase {
    const char* value;
    bool any, only, some;
    const char* mold;  // or the error
  } sets[] = {
      {"[7 8]", false, false, false, "make object! [a: 7 b: 8 c: none]"},
      {"[7 #(none) 9]", false, false, true, "make object! [a: 7 b: 20 c: 9]"},
      {"[5]", false, true, false, "make object! [a: [5] b: [5] c: [5]]"},
      {"make object! [C: 3 a: 4 z: 5]", false, false, false, "make object! [a: 4 b: 20 c: 3]"},
      {"[#(unset) 1]", false, false, false, "error: need-value"},
      {"[#(unset) 1]", true, false, false, "make object! [a: unset b: 1 c: none]"},
  };
  for (const SetCase& c : sets) {
    Cell* target = object::construct(spec, proto, false);
    std::string got;
    Cell err;
    int32_t code = error_code_of(
        [&] {
          Cell* v = load(c.value);
          interpreter::eval_block(v, false);
          object::set_many(target, stack::top() - 1, c.any, c.only, c.some);
          got = actions::mold_text(target, 0, 1);
        },
        &err);
    if (code != -1) got = "error: " + std::string(symbol::name(error::get_id(&err)));
    EXPECT_EQ(got, c.mold) << c.value;
  }
}

TEST_F(Objects, SetLeavesHooksAloneAndFiresOnTheRest) {
  Cell* src = load(
      "log: [] make object! [a: 1 on-change*: func [w old new] [append log reduce [w old new]] b: 2]");
  interpreter::eval_block(src, false);
  Cell* obj = stack::top() - 1;
  Cell* v = load("9");
  object::set_many(obj, buf_of(v->w2)->cells(), false, false, false);
  EXPECT_EQ(run("log"), "[a 1 9 b 2 9]");
  EXPECT_TRUE(is_type(context::values(obj->w1) + 1, T_FUNCTION));
  // Every field set is marked changed, the hook field too.
  auto reflect = datatype::slot<A_REFLECT>(T_OBJECT);
  EXPECT_EQ(actions::mold_text(reflect(obj, words::sym(words::W::changed))), "[a on-change* b]");
}

// An object made from a prototype costs its fields: each method is a shared
// one (the field's cell alone) until something needs it, which makes it the
// object's own function there and then.
TEST_F(Objects, MethodsCostTheirFieldUntilNeeded) {
  if (!method::sharing) GTEST_SKIP() << "every method copied at the making in this run";
  std::string methods;
  for (int i = 1; i <= 15; i++) methods += " m" + std::to_string(i) + ": func [x] [a + x * " + std::to_string(i) + "]";
  run("p: make object! [a: 1 b: 2 c: 3" + methods + "] q: make object! [a: 1 b: 2 c: 3] "
      "per: func [proto /local s keep] [s: recycle keep: make block! 1000 "
      "loop 1000 [append keep make proto []] ((recycle) - s) / 1000]");
  double with_methods = std::stod(run("per p")), plain = std::stod(run("per q"));
  EXPECT_LE(with_methods, 4 * plain) << with_methods << " bytes an object, " << plain << " for plain fields";

  ASSERT_EQ(run("o: make p [a: 10] 'o"), "o");
  Cell* obj = stack::push(context::get(word::load("o")));
  const Node ctx = object::context_of(obj);
  const Cell* m1 = context::values(ctx) + 3;
  function::SharedMethod sm{};
  ASSERT_TRUE(function::shared_method(m1, &sm));
  EXPECT_EQ(sm.owner, ctx);
  EXPECT_EQ(sm.slot, 3);
  EXPECT_EQ(sm.fields, 18);
  EXPECT_EQ(sm.prototype, object::context_of(context::get(word::load("p"))));
  // Every object of the prototype shares the template.
  run("o2: make p []");
  function::SharedMethod sm2{};
  ASSERT_TRUE(function::shared_method(context::values(object::context_of(context::get(word::load("o2")))) + 3, &sm2));
  EXPECT_EQ(sm2.more, sm.more);
  EXPECT_EQ(sm2.body, sm.body);
  // Called, it is the object's own function, in the field too.
  EXPECT_EQ(run("o/m1 1"), "11");
  EXPECT_FALSE(function::is_shared(context::values(ctx) + 3));
  EXPECT_FALSE(function::shared_method(context::values(ctx) + 3, &sm));
  EXPECT_TRUE(function::is_shared(context::values(ctx) + 4));
  stack::pop(1);
}

}  // namespace
}  // namespace xeb::test
