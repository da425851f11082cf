// string!: widening, mold, editing, searching, trimming, sorting, taking
// and the set operations.
#include "tests/datatypes/strings/strings_fixture.h"

namespace xeb::test {
namespace {

// Appending 233, which is past 127, moves the unit from 1 to 2. Appending 0x1F600, which a
// two-byte unit cannot hold, moves it to 4. The node in w2 stays the same throughout, so widening
// rewrites the series where it stands.
TEST_F(Strings, WideningGoesOneToTwoToFourInPlace) {
  Cell* s = str("ab");
  Node node = s->w2;
  ASSERT_EQ(unit(s), 1);
  string::append_char(s, 233);  // appending keeps unit 1 only up to 127
  EXPECT_EQ(unit(s), 2);
  string::append_char(s, 0x1F600);
  EXPECT_EQ(unit(s), 4);
  EXPECT_EQ(s->w2, node);  // same series, widened where it stands
  EXPECT_EQ(text(s), "ab\xC3\xA9\xF0\x9F\x98\x80");

  Cell* t = str("ab");
  // Unlike append_char, overwrite_char and insert_char work on the buffer and store 233 and 255 as
  // single Latin-1 bytes, so the unit is still 1 below.
  string::overwrite_char(series::buf(t), 1, 233);
  string::insert_char(series::buf(t), 0, 255);
  EXPECT_EQ(unit(t), 1);
  EXPECT_EQ(text(t), "\xC3\xBF" "a\xC3\xA9");
  string::append_char(t, 0x10000);  // straight from 1 to 4
  EXPECT_EQ(unit(t), 4);
  // Length counts characters, not unit bytes: the Latin-1 255, 'a', 233 and the appended 0x10000
  // make 4.
  EXPECT_EQ(string::xs_length_q(t), 4);

  // xs_reset empties the text and also returns it to unit 1, so a series once widened does not
  // stay wide.
  string::xs_reset(t);
  EXPECT_EQ(unit(t), 1);
  EXPECT_EQ(string::xs_length_q(t), 0);
}

// Text read from a managed buffer survives the target's growth, which may
// move every buffer (the stress build slides them).
TEST_F(Strings, AppendTextHeldInAManagedBuffer) {
  // The text is 43 bytes, so forty rounds grow dst from a capacity of 1 to 1720 bytes, through
  // many regrowths.
  const std::string fox = "the quick brown fox jumps over the lazy dog";
  Cell* src = str(fox);
  Cell* dst = string::push_new(1);
  std::string want;
  for (int i = 0; i < 40; i++) {
    SeriesBuf* b = series::buf(src);
    // The view points straight into src's managed buffer. append_utf8 must still read the right
    // bytes when growing dst moves that buffer.
    string::append_utf8(dst, std::string_view(reinterpret_cast<const char*>(b->head_ptr()), b->used()));
    want += fox;
  }
  EXPECT_EQ(text(dst), want);
}

TEST_F(Strings, HeadPastTailReadsEmpty) {
  Cell* s = str("abc");
  // The second cell shares s's buffer, with its head at 3, the old tail.
  Cell* other = stack::push(s);
  series::set_head(other, 3);
  // Removing two characters at 1 leaves "a", so the other cell's head stands past the tail. Its
  // length reads 0, and after xs_head its head reads 1, the new tail.
  string::remove_part(series::buf(s), 1, 2);
  EXPECT_EQ(string::xs_length_q(other), 0);
  string::xs_head(other);
  EXPECT_EQ(series::head(other), 1);
}

TEST_F(Strings, Mold) {
  // The table fixes the delimiter choice. 49 characters stay quoted and 50 go to braces. A double
  // quote or a third newline also forces braces, while two newlines mold as ^/ in quotes. Inside
  // braces only unbalanced braces take a caret: "\"{" gives {"^{}, but "\"{x}" keeps its pair.
  // With all set, 233 molds as ^(E9) instead of passing through.
  struct Case {
    std::string in, out;
    int all;
  } cases[] = {
      {"abc", "\"abc\"", 0},
      {std::string(49, 'x'), "\"" + std::string(49, 'x') + "\"", 0},
      {std::string(50, 'x'), "{" + std::string(50, 'x') + "}", 0},
      {"a\"b", "{a\"b}", 0},
      {"a\nb\nc", "\"a^/b^/c\"", 0},
      {"a\nb\nc\nd", "{a^/b^/c^/d}", 0},
      {"{", "\"{\"", 0},
      {"\"{", "{\"^{}", 0},
      {"\"}", "{\"^}}", 0},
      {"\"{x}", "{\"{x}}", 0},
      {"\"^", "{\"^^}", 0},
      {"\x1E", "\"^(1E)\"", 0},
      {"\x7F", "\"^~\"", 0},
      {"\xC2\x85", "\"^(85)\"", 0},
      {"\xC3\xA9", "\"\xC3\xA9\"", 0},
      {"\xC3\xA9", "\"^(E9)\"", 1},
      {"\t\x01", "\"^-^A\"", 0},
      {"a^b", "\"a^^b\"", 0},
      // Long text is read eight bytes at a time: what needs a look may
      // stand anywhere in a run, alone or with plain text around it.
      {std::string(20, 'x') + "{" + std::string(40, 'y'), "{" + std::string(20, 'x') + "^{" + std::string(40, 'y') + "}", 0},
      {std::string(9, 'a') + "}{" + std::string(45, 'b') + "{c}", "{" + std::string(9, 'a') + "^}^{" + std::string(45, 'b') + "^{c^}}", 0},
      {"{a{b}c}" + std::string(50, 'x'), "{{a{b}c}" + std::string(50, 'x') + "}", 0},
      {std::string(30, 'a') + "^\x7F" + std::string(30, 'b'), "{" + std::string(30, 'a') + "^^^~" + std::string(30, 'b') + "}", 0},
      {std::string(16, 'a') + "\xC3\xA9" + std::string(40, 'b'), "{" + std::string(16, 'a') + "\xC3\xA9" + std::string(40, 'b') + "}", 0},
      {std::string(16, 'a') + "\xC3\xA9" + std::string(40, 'b'), "{" + std::string(16, 'a') + "^(E9)" + std::string(40, 'b') + "}", 1},
      {std::string(12, 'a') + "\xF0\x9F\x98\x80\xE4\xB8\xAD\"", "{" + std::string(12, 'a') + "\xF0\x9F\x98\x80\xE4\xB8\xAD\"}", 0},
  };
  for (const Case& c : cases) {
    Cell* s = str(c.in);
    // The input is streamed so a failing case names itself.
    EXPECT_EQ(mold(s, c.all), c.out) << c.in;
  }
  // Into a buffer widened by what it holds already: the text takes its unit.
  Cell* buf = string::push_new(8);
  // 0x4E2D needs more than a one-byte unit, so buf is already wide when the quoted "ab" is written
  // into it.
  string::append_char(buf, 0x4E2D);
  // The limit argument is nullptr, so no budget applies to this mold.
  string::mold(str("ab"), buf, 0, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(text(buf), "\xE4\xB8\xAD\"ab\"");
  // A text molded onto its own end reads itself as it stood.
  Cell* self = str("\xE4\xB8\xAD{");
  // Source and target are the same cell. Only the two characters it held before the mold are
  // copied, between quotes, onto its end.
  string::mold(self, self, 0, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(text(self), "\xE4\xB8\xAD{\"\xE4\xB8\xAD{\"");
}

TEST_F(Strings, MoldAndFormBudget) {
  Cell* s = str("abcdef");
  Cell* buf = string::push_new(8);
  Cell* limit = integer(3);
  // With a limit of 3, mold writes the opening quote, three characters and the closing quote, and
  // answers -2. form, given the same limit, writes the three characters bare and answers 0.
  EXPECT_EQ(string::mold(s, buf, 0, 0, 0, limit, 3, 0), -2);
  EXPECT_EQ(text(buf), "\"abc\"");
  Cell* buf2 = string::push_new(8);
  EXPECT_EQ(string::form(s, buf2, limit, 3), 0);
  EXPECT_EQ(text(buf2), "abc");
}

TEST_F(Strings, AppendInsertChange) {
  Cell* s = str("abc");
  // After the value come the part length, a zero flag, the dup count and a last flag. -1 for part
  // or dup means that refinement is off, and 1 for last appends at the tail. Appending 233 widens
  // "abc" to unit 2.
  string::insert(s, character(233), -1, 0, -1, 1);
  EXPECT_EQ(text(s), "abc\xC3\xA9");
  EXPECT_EQ(unit(s), 2);

  Cell* t = str("x");
  // A tag appended to a string brings its angle brackets.
  string::insert(t, str("b", T_TAG), -1, 0, -1, 1);
  EXPECT_EQ(text(t), "x<b>");

  Cell* u = str("ad");
  series::set_head(u, 1);
  // With the last flag 0, the insert goes at head 1, between 'a' and 'd'. The head then moves past
  // the two new characters: 1 + 2 = 3.
  string::insert(u, str("bc"), -1, 0, -1, 0);
  EXPECT_EQ(series::head(u), 3);  // just past the insertion
  series::set_head(u, 0);
  EXPECT_EQ(text(u), "abcd");

  Cell* d = str("");
  // A dup count of 3 writes "ab" three times into the empty text.
  string::insert(d, str("ab"), -1, 0, 3, 1);
  EXPECT_EQ(text(d), "ababab");
  // A part of 2 keeps only "xy" of "xyz", appended after the six characters already there.
  string::insert(d, str("xyz"), 2, 0, -1, 1);  // /part 2
  EXPECT_EQ(text(d), "abababxy");

  Cell* c = str("abcdef");
  // Without a part, change overwrites as many characters as the value holds and leaves the head
  // after them. The head is reset before each read because change moved it.
  string::change(c, str("XY"), -1, 0, -1);
  EXPECT_EQ(series::head(c), 2);
  series::set_head(c, 0);
  EXPECT_EQ(text(c), "XYcdef");
  string::change(c, str("Z"), 4, 0, -1);  // /part: four replaced by one
  series::set_head(c, 0);
  EXPECT_EQ(text(c), "Zef");

  Cell* self = str("ab");
  // Inserting a text into itself appends its two original characters once.
  string::insert(self, self, -1, 0, -1, 1);
  EXPECT_EQ(text(self), "abab");
}

TEST_F(Strings, FindAndSelect) {
  struct Case {
    const char* hay;
    const char* needle;
    // Without case_ the search folds case, so "B" is found at 1; with case_ it is found at 4. last
    // finds the final "bc" at 4. tail answers the head just past the match, so "bc" at 1 gives 3.
    // match only tests at the head: "ab" succeeds at 0 (2 with tail), and "bc" fails.
    int case_, last, tail, match;
    int32_t want;  // head of the answer, -1 for none
  } cases[] = {
      {"abcABC", "B", 0, 0, 0, 0, 1},
      {"abcABC", "B", 1, 0, 0, 0, 4},
      {"abcABC", "bc", 0, 1, 0, 0, 4},
      {"abcABC", "bc", 0, 0, 1, 0, 3},
      {"abcABC", "ab", 0, 0, 0, 1, 0},
      {"abcABC", "ab", 0, 0, 1, 1, 2},
      {"abcABC", "bc", 0, 0, 0, 1, -1},
      {"abc", "d", 0, 0, 0, 0, -1},
      {"", "a", 0, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    Cell* s = str(c.hay);
    Cell* r = string::find(s, str(c.needle), nullptr, 0, c.case_, 0, 0, nullptr, nullptr, c.last, 0, c.tail,
                           c.match);
    // A none answer maps to -1 so the table can record "not found".
    int32_t got = is_type(r, T_NONE) ? -1 : series::head(r);
    EXPECT_EQ(got, c.want) << c.hay << " / " << c.needle;
  }
  Cell* s = str("abcabc");
  series::set_head(s, 6);
  // With the reverse flag set and the head at the tail, 6, the search runs backwards and meets 'c'
  // at 5.
  Cell* r = string::find(s, character('c'), nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 1, 0, 0);
  ASSERT_FALSE(is_type(r, T_NONE));
  EXPECT_EQ(series::head(r), 5);  // /reverse from the tail: the last character

  // select answers the value after the match, here the character after '='. When '=' is last
  // nothing follows, so the answer is none.
  Cell* sel = string::select(str("a=b"), character('='), nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(is_type(sel, T_CHAR));
  EXPECT_EQ(sel->w2, 'b');
  EXPECT_TRUE(is_type(string::select(str("ab="), character('='), nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0),
                      T_NONE));

  // A binary needle raises invalid_arg, and an integer 0 in the second cell slot raises
  // out_of_range.
  EXPECT_EQ(raised([&] { string::find(str("ab"), bin({1}), nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0); }),
            code(Err::invalid_arg));
  EXPECT_EQ(raised([&] { string::find(str("ab"), str("a"), nullptr, 0, 0, 0, 0, nullptr, integer(0), 0, 0, 0, 0); }),
            code(Err::out_of_range));
}

TEST_F(Strings, Compare) {
  Cell* a = str("abc");
  Cell* b = str("ABC");
  // EQUAL and LESSER fold case, so "abc" and "ABC" compare equal; STRICT_EQUAL does not. SORT
  // answers -1 for the shorter prefix "ab" and 1 for "abd" against "abc".
  EXPECT_EQ(string::compare_strings(a, b, COMP_EQUAL, false), 0);
  EXPECT_EQ(string::compare_strings(a, b, COMP_LESSER, false), 0);
  EXPECT_NE(string::compare_strings(a, b, COMP_STRICT_EQUAL, false), 0);
  EXPECT_EQ(string::compare_strings(str("ab"), a, COMP_SORT, false), -1);
  EXPECT_EQ(string::compare_strings(str("abd"), a, COMP_SORT, false), 1);
  // Different units compare by code point.
  Cell* wide = str("ab");
  string::append_char(wide, 0x100);
  // Appending 0x100 widened the text to unit 2. Truncating back to "ab" keeps that unit, so the
  // comparison meets two different units.
  string::truncate_buffer(series::buf(wide), 2);
  EXPECT_EQ(unit(wide), 2);
  EXPECT_EQ(string::compare_strings(wide, str("AB"), COMP_EQUAL, false), 0);
  // A binary is not comparable with a string. A file! compares equal to a string for COMP_EQUAL,
  // but ordering across the two types is invalid.
  EXPECT_EQ(string::compare(a, bin({1}), COMP_EQUAL), COMPARE_INVALID);
  EXPECT_EQ(string::compare(a, str("abc", T_FILE), COMP_EQUAL), 0);
  EXPECT_EQ(string::compare(a, str("abc", T_FILE), COMP_LESSER), COMPARE_INVALID);
}

// One-byte texts are compared a word at a time up to the first differing
// byte, a pair that folds equal leaving the scan going: each case gives the
// same answer with that scan on and off (the byte loop), and the answer
// written here.
TEST_F(Strings, CompareOneByteTexts) {
  // A one-byte string of the Latin-1 bytes, from a head of `head` bytes
  // before them (the scan starts off word alignment).
  auto bytes = [&](std::string_view latin1, int32_t head = 0) {
    // The placeholder 'x' bytes give a unit-1 text, which overwrite_char then fills with Latin-1
    // bytes without widening. The '#' prefix supplies the head offset.
    Cell* c = str(std::string(static_cast<size_t>(head), '#') + std::string(latin1.size(), 'x'));
    for (size_t i = 0; i < latin1.size(); i++)
      string::overwrite_char(series::buf(c), head + static_cast<int32_t>(i), static_cast<uint8_t>(latin1[i]));
    series::set_head(c, head);
    EXPECT_EQ(unit(c), 1);
    return c;
  };
  auto cmp = [&](const Cell* a, const Cell* b, int op, bool match = false) {
    // Each comparison runs with the word scan off, then on. The flag is left on afterwards, and
    // the fast answer is returned once the two answers agree.
    string::fast_compare = false;
    int slow = string::compare_strings(a, b, op, match);
    string::fast_compare = true;
    int fast = string::compare_strings(a, b, op, match);
    EXPECT_EQ(fast, slow) << text(a) << " / " << text(b) << " op " << op;
    return fast;
  };
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  // The lengths fall on both sides of 4, 8, 16 and 24 bytes. Heads of 0 and 3 start the scan
  // aligned and off alignment.
  for (int32_t len : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24}) {
    for (int32_t head : {0, 3}) {
      std::string base = letters.substr(0, static_cast<size_t>(len));
      for (int32_t d = 0; d < len; d++) {
        SCOPED_TRACE("length " + std::to_string(len) + " head " + std::to_string(head) + " at " + std::to_string(d));
        Cell* a = bytes(base, head);
        std::string t = base;
        // For example, with length 3 and d 1, "abc" meets "acc".
        t[d] = static_cast<char>(t[d] + 1);  // a real difference at d
        Cell* up = bytes(t, head);
        EXPECT_EQ(cmp(a, up, COMP_LESSER), -1);
        EXPECT_EQ(cmp(up, a, COMP_LESSER), 1);
        EXPECT_NE(cmp(a, up, COMP_EQUAL), 0);
        EXPECT_EQ(cmp(a, up, COMP_CASE_SORT), -1);
        t = base;
        t[d] = static_cast<char>(t[d] - 'a' + 'A');  // a difference of case alone
        // This text is built at head 0 while a may start at 3, so the two sides of each comparison
        // start at different alignments.
        Cell* cased = bytes(t, 0);
        EXPECT_EQ(cmp(a, cased, COMP_EQUAL), 0);
        EXPECT_EQ(cmp(a, cased, COMP_LESSER), 0);
        EXPECT_NE(cmp(a, cased, COMP_STRICT_EQUAL), 0);
        // CASE_SORT answers 1 because the uppercase byte sorts before the lowercase one.
        EXPECT_EQ(cmp(a, cased, COMP_CASE_SORT), 1);  // 'A' before 'a'
        // e is d+1 or len-1, skipped unless it falls after d and inside the text; length 1 gives
        // none. Lowering byte e after the case-only difference makes that byte decide, so a
        // compares greater.
        for (int32_t e : {d + 1, len - 1}) {
          if (e <= d || e >= len) continue;
          std::string u = t;
          u[e] = static_cast<char>(u[e] - 1);  // and a real difference after it
          Cell* later = bytes(u, head);
          EXPECT_EQ(cmp(a, later, COMP_LESSER), 1);
          EXPECT_EQ(cmp(later, a, COMP_SORT), -1);
          EXPECT_EQ(cmp(a, later, COMP_CASE_SORT), 1);
        }
        // A prefix, and the text found at the head of a longer one.
        Cell* longer = bytes(t + "Q", 1);
        EXPECT_EQ(cmp(a, longer, COMP_LESSER), -1);
        EXPECT_EQ(cmp(longer, a, COMP_SORT), 1);
        EXPECT_EQ(cmp(a, longer, COMP_EQUAL), 1);
        EXPECT_EQ(cmp(longer, a, COMP_FIND, true), 0);
        EXPECT_NE(cmp(longer, up, COMP_FIND, true), 0);
        EXPECT_NE(cmp(longer, a, COMP_STRICT_EQUAL, true), 0);
      }
    }
  }
  // Latin-1 letters fold too; bytes past 0x7F order above ASCII.
  EXPECT_EQ(cmp(bytes("caf\xE9"), bytes("CAF\xC9"), COMP_EQUAL), 0);
  // The eight ASCII letters fill one word, and 233 and 201 fold equal. 'z' against 'y' then
  // decides, giving 1.
  EXPECT_EQ(cmp(bytes("abcdefgh\xE9z"), bytes("ABCDEFGH\xC9y"), COMP_LESSER), 1);
  EXPECT_EQ(cmp(bytes("abcdefgh\xE9z"), bytes("ABCDEFGH\xC9y"), COMP_CASE_SORT), 1);
  // 233 orders above 'Z', so a is greater.
  EXPECT_EQ(cmp(bytes("a\xE9"), bytes("aZ"), COMP_LESSER), 1);
  EXPECT_EQ(cmp(bytes("\xD7x"), bytes("\xF7x"), COMP_LESSER), -1);  // no case: as they are
  // The nine x's fold equal across the word boundary, and the last bytes decide.
  EXPECT_EQ(cmp(bytes("xxxxxxxxx\xFF"), bytes("XXXXXXXXX\xFE"), COMP_SORT), 1);
  // One-byte against wide text: by code point, folded.
  Cell* wide = str("abcdefghij\xE4\xB8\xAD");
  // Truncating to ten ASCII letters keeps the wide unit the third character forced.
  string::truncate_buffer(series::buf(wide), 10);
  ASSERT_GT(unit(wide), 1);
  EXPECT_EQ(cmp(bytes("ABCDEFGHIJ"), wide, COMP_EQUAL), 0);
  EXPECT_EQ(cmp(wide, bytes("abcdefghik"), COMP_LESSER), -1);
  // With match, FIND answers 0 because the eight folded letters stand at the head of the wide
  // text.
  EXPECT_EQ(cmp(wide, bytes("ABCDEFGH"), COMP_FIND, true), 0);
  // Empty texts, one an emptied head at the tail.
  Cell* emptied = bytes("abc", 3);
  // Moving the head from 3 to 6, the tail, leaves the text empty.
  series::set_head(emptied, 6);
  EXPECT_EQ(cmp(bytes(""), emptied, COMP_EQUAL), 0);
  EXPECT_EQ(cmp(bytes(""), bytes("a"), COMP_LESSER), -1);
  EXPECT_EQ(cmp(bytes("a"), emptied, COMP_SORT), 1);
  EXPECT_EQ(cmp(bytes("a"), bytes(""), COMP_EQUAL), 1);
  // With match on, an empty second text answers 1 for FIND but 0 for EQUAL.
  EXPECT_EQ(cmp(bytes("a"), bytes(""), COMP_FIND, true), 1);
  EXPECT_EQ(cmp(bytes("a"), bytes(""), COMP_EQUAL, true), 0);
  EXPECT_EQ(cmp(bytes(""), bytes("a"), COMP_FIND, true), 1);
}

TEST_F(Strings, Trim) {
  struct Case {
    const char* in;
    int head, tail, lines, all;
    const char* out;
  } cases[] = {
      {"  a b  ", 0, 0, 0, 0, "a b"},
      {"  a b  ", 1, 0, 0, 0, "a b  "},
      {"  a b  ", 0, 1, 0, 0, "  a b"},
      {"  a  b  ", 0, 0, 1, 0, "a b"},
      {" a \n  b \n", 0, 0, 0, 0, "a\nb\n"},
      {" a\tb c ", 0, 0, 0, 1, "abc"},
  };
  for (const Case& c : cases) {
    Cell* s = str(c.in);
    // Trimming both ends is the default. lines collapses inner runs of spaces, a multi-line text
    // is trimmed line by line, and all removes every space and tab. The fourth flag set alone
    // raises not_done.
    string::trim(s, c.head, c.tail, 0, c.lines, c.all, nullptr);
    EXPECT_EQ(text(s), c.out) << c.in;
  }
  Cell* s = str("a-b-c");
  // An empty string leaves the text unchanged. A character removes every occurrence of it, not
  // only those at the ends.
  string::trim(s, 0, 0, 0, 0, 0, str(""));
  EXPECT_EQ(text(s), "a-b-c");
  string::trim(s, 0, 0, 0, 0, 0, character('-'));
  EXPECT_EQ(text(s), "abc");
  EXPECT_EQ(raised([&] { string::trim(str("a"), 0, 0, 1, 0, 0, nullptr); }), code(Err::not_done));
}

TEST_F(Strings, SortIsAscending) {
  struct Case {
    const char* in;
    int case_, reverse, stable;
    Cell* skip;
    const char* out;
  } cases[] = {
      {"dBca", 0, 0, 0, nullptr, "aBcd"},
      {"dBca", 1, 0, 0, nullptr, "Bacd"},
      {"dBca", 0, 1, 0, nullptr, "dcBa"},
      {"bAaB", 0, 0, 1, nullptr, "AabB"},
  };
  for (const Case& c : cases) {
    Cell* s = str(c.in);
    // Without case_ the sort folds case. With case_ 'B' comes before 'a'. stable keeps the input
    // order of equal pairs, so "bAaB" gives "AabB".
    string::sort(s, c.case_, c.skip, nullptr, nullptr, 0, c.reverse, c.stable);
    EXPECT_EQ(text(s), c.out) << c.in;
  }
  Cell* wide = str("c\xC3\xA9" "a");  // unit 1 but Latin-1
  // Appending 0x100 widens the text, and the sort then orders all four by code point.
  string::append_char(wide, 0x100);
  string::sort(wide, 0, nullptr, nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(text(wide), "ac\xC3\xA9\xC4\x80");

  Cell* rec = str("b2a1c3");
  // A skip of 2 sorts two-character records, here by their first character.
  string::sort(rec, 0, integer(2), nullptr, nullptr, 0, 0, 0);
  EXPECT_EQ(text(rec), "a1b2c3");
  Cell* by2 = str("a3b1c2");
  // With the fourth argument also 2, the records order by their digits instead, so "a3b1c2" gives
  // "b1c2a3".
  string::sort(by2, 0, integer(2), integer(2), nullptr, 0, 0, 0);
  EXPECT_EQ(text(by2), "b1c2a3");
  // Three characters do not split into records of 2. The sixth flag set alone raises bad_refines.
  EXPECT_EQ(raised([&] { string::sort(str("abc"), 0, integer(2), nullptr, nullptr, 0, 0, 0); }),
            code(Err::invalid_refine_arg));
  EXPECT_EQ(raised([&] { string::sort(str("abc"), 0, nullptr, nullptr, nullptr, 1, 0, 0); }),
            code(Err::bad_refines));
}

TEST_F(Strings, TakeNeverSharesABuffer) {
  Cell* s = str("abcdef");
  // With no part, take answers one character! from the head, or from the tail with the last flag.
  // Each is removed from s.
  Cell* one = string::take(s, nullptr, 0, 0);
  ASSERT_TRUE(is_type(one, T_CHAR));
  EXPECT_EQ(one->w2, 'a');
  Cell* last = string::take(s, nullptr, 0, 1);
  EXPECT_EQ(last->w2, 'f');
  Cell* part = string::take(s, integer(2), 0, 0);
  // After 'a' and 'f' are gone, the two takes of 2 consume "bcde" and leave s empty. Taking again
  // then answers none.
  Cell* part2 = string::take(s, integer(2), 0, 0);
  EXPECT_EQ(text(part), "bc");  // not overwritten by the next take
  EXPECT_EQ(text(part2), "de");
  EXPECT_EQ(string::xs_length_q(s), 0);
  EXPECT_TRUE(is_type(string::take(s, nullptr, 0, 0), T_NONE));

  Cell* t = str("abcde");
  // series::take with the last flag takes from the tail.
  Cell* l2 = series::take(t, integer(2), 0, 1);
  EXPECT_EQ(text(l2), "de");
  EXPECT_EQ(text(t), "abc");
}

TEST_F(Strings, SeriesNavigationAndEdits) {
  Cell* s = str("abcde");
  Cell* base = stack::base();
  // The stack-only slots work at the arguments base.
  stack::set_base(s);
  *stack::push_new() = Cell{T_INTEGER, 0, static_cast<uint32_t>(-1), 0};
  // at with -1 leaves the head at 0.
  series::at();
  EXPECT_EQ(series::head(s), 0);
  // s[1] is the second argument slot. Skipping 9 stops at the tail, 5, and next stays there.
  s[1] = Cell{T_INTEGER, 0, 9, 0};
  series::skip();
  EXPECT_EQ(series::head(s), 5);
  series::next();
  EXPECT_EQ(series::head(s), 5);
  series::back();
  EXPECT_EQ(series::head(s), 4);
  // The base is restored so later pushes are not read as arguments.
  stack::set_base(base);

  Cell* p = str("abcdef");
  // pick 0 answers none. From head 2, pick -1 reads the character before the head, 'b'.
  EXPECT_TRUE(is_type(series::pick(stack::push(p), 0, nullptr), T_NONE));
  series::set_head(p, 2);
  EXPECT_EQ(series::pick(stack::push(p), -1, nullptr)->w2, 'b');
  EXPECT_EQ(raised([&] { series::poke(p, 0, character('x'), nullptr); }), code(Err::out_of_range));
  // poke 1 writes at the head, index 2, and widens the text to hold 0x3B1.
  series::poke(p, 1, character(0x3B1), nullptr);
  series::set_head(p, 0);
  EXPECT_EQ(text(p), "ab\xCE\xB1" "def");

  Cell* r = str("abcdef");
  // Records of 2, ab cd ef, are reversed as wholes. 4 does not divide 6 and raises an error, while
  // 6 makes a single record, which is left unchanged.
  series::reverse(r, nullptr, integer(2));
  EXPECT_EQ(text(r), "efcdab");
  EXPECT_EQ(raised([&] { series::reverse(r, nullptr, integer(4)); }), code(Err::invalid_refine_arg));
  series::reverse(r, nullptr, integer(6));
  EXPECT_EQ(text(r), "efcdab");

  Cell* m = str("abcde");
  Cell* target = stack::push(m);
  series::set_head(target, 3);
  // m sits at head 0 and the target at 3. 'a' leaves to give "bcde", then goes in at 3, giving
  // "bcdae".
  series::move(m, target, -1);
  EXPECT_EQ(text(m), "bcdae");
  Cell* blk = push(Cell{T_BLOCK, 0, memory::alloc_cells(2), 0});
  series::buf(blk)->tail += 16;
  EXPECT_EQ(raised([&] { series::move(blk, m, -1); }), code(Err::move_bad));

  Cell* rm = str("abcd");
  // A part of 0 removes nothing, and 2 removes the first two characters.
  series::remove(rm, integer(0), nullptr);
  EXPECT_EQ(text(rm), "abcd");
  series::remove(rm, integer(2), nullptr);
  EXPECT_EQ(text(rm), "cd");

  Cell* c = str("abcdef");
  Cell* out = stack::push_new();
  // A negative part copies the characters before the head. From 0 there are none; from 4, -2
  // copies "cd".
  series::copy(c, out, integer(-2), 0, nullptr);
  EXPECT_EQ(text(out), "");
  series::set_head(c, 4);
  series::copy(c, out, integer(-2), 0, nullptr);
  EXPECT_EQ(text(out), "cd");
}

TEST_F(Strings, SetOperations) {
  struct Case {
    int op;
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {
      {OP_UNIQUE, "abcAb", "", "abc"},
      {OP_UNION, "abc", "cDd", "abcD"},
      {OP_INTERSECT, "abcd", "DBx", "bd"},
      {OP_EXCLUDE, "abcd", "DB", "ac"},
      {OP_DIFFERENCE, "abc", "bcd", "ad"},
  };
  for (const Case& c : cases) {
    Cell* base = stack::base();
    Cell* a = str(c.a);
    // b is pushed right after a, so with the base at a it is the second argument. The result
    // replaces a.
    str(c.b);
    stack::set_base(a);
    // Matching folds case and keeps first occurrences. unique drops "Ab", union adds only "D", and
    // difference keeps what is in exactly one text.
    string::do_set_op(0, nullptr, c.op);
    stack::set_base(base);
    EXPECT_EQ(text(a), c.out) << c.op;
  }
}

TEST_F(Strings, ToAndMake) {
  Cell* out = stack::push_new();
  string::to(out, bin({0x61, 0xC3, 0xA9}), T_STRING);
  EXPECT_EQ(text(out), "a\xC3\xA9");
  // A truncated UTF-8 sequence raises invalid_utf8, and none raises bad_to_arg.
  EXPECT_EQ(raised([&] { string::to(stack::push_new(), bin({0x61, 0xC3}), T_STRING); }), code(Err::invalid_utf8));
  EXPECT_EQ(raised([&] { string::to(stack::push_new(), push(Cell{T_NONE, 0, 0, 0}), T_STRING); }),
            code(Err::bad_to_arg));
  // make with an integer gives a value of the asked type; a negative size raises out_of_range.
  string::make(out, integer(10), T_FILE);
  EXPECT_TRUE(is_type(out, T_FILE));
  EXPECT_EQ(raised([&] { string::make(stack::push_new(), integer(-1), T_STRING); }), code(Err::out_of_range));
}

}  // namespace
}  // namespace xeb::test
