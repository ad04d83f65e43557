// The pattern engine: every library matcher on its own, the engine's retries and alternates, and
// grammars built from records that point at each other.
#include "lib/pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lib {

namespace {

// ---- the predefined group ----

TEST(CharSets, PredefinedGroupLayoutAndMembers) {
  // 8 mask bytes, then the table. Set k keeps byte c at index 8 + k + c, so the highest index is 8
  // + 7 + 255 = 270, which makes 271 bytes.
  static_assert(sizeof(CharSetGroup) == 271);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(predefinedCharSets.bytes[k], 1 << k) << "mask " << k;
  struct Row {
    const CharSet* set;
    const char* name;
    // An independent definition of the set, written as plain comparisons, against which the table
    // is checked.
    bool (*member)(int c);
  };
  // The order matters: row k must be set k of the group, because the loop below expects its mask
  // at byte k.
  const Row rows[] = {
      {&csAlpha, "alpha", [](int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }},
      {&csLower, "lower", [](int c) { return c >= 'a' && c <= 'z'; }},
      {&csUpper, "upper", [](int c) { return c >= 'A' && c <= 'Z'; }},
      {&csDigit, "digit", [](int c) { return c >= '0' && c <= '9'; }},
      {&csHexDigit, "hex",
       [](int c) {
         return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
       }},
      {&csAlnum, "alnum",
       [](int c) {
         return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
       }},
      {&csBlank, "blank", [](int c) { return c == 9 || c == 10 || c == 13 || c == 32; }},
      {&csSeparator, "separator",
       [](int c) {
         return c == 9 || c == 10 || c == 13 || c == 32 || c == ',' || c == ';' || c == '<' ||
                c == '>' || c == '|';
       }},
  };
  for (int k = 0; k < 8; ++k) {
    const Row& row = rows[k];
    // Compares addresses, not mask values: the set has to point into the predefined group itself.
    EXPECT_EQ(row.set->mask, &predefinedCharSets.bytes[k]) << row.name;
    // All 256 byte values, so that a stray bit for the zero byte or a high byte is found too.
    for (int c = 0; c < 256; ++c) {
      EXPECT_EQ(charSetContains(*row.set, static_cast<uint8_t>(c)), row.member(c))
          << row.name << " byte " << c;
    }
  }
}

TEST(CharSets, SetsOfOneGroupShareTheTableBitByBit) {
  CharSetGroup group = emptyCharSetGroup();
  CharSet first = charSetOf(group, 0);
  CharSet last = charSetOf(group, 7);
  // Neighbouring sets overlap in the table, each shifted by one byte. This byte is also the one
  // set 0 reads for 'x' ('q' + 7), and only the mask bit keeps the two apart: 0x80 for set 7, 0x01
  // for set 0.
  group.bytes[8 + 7 + 'q'] |= 0x80;  // q into set 7 only
  EXPECT_TRUE(charSetContains(last, 'q'));
  EXPECT_FALSE(charSetContains(first, 'q'));
  group.bytes[8 + 0 + 'q'] |= 0x01;
  EXPECT_TRUE(charSetContains(first, 'q'));
}

// ---- each library matcher alone ----

struct MatcherCase {
  const char* name;
  Matcher matcher;
  PatternArgument argument;
  std::string subject;  // may hold zero bytes
  // Both are indexes from the beginning of the subject, and so is end: "BX" found at 1 in "[BX]"
  // ends at 3.
  uint16_t pos, limit;
  bool matched;
  uint16_t end;  // checked only on success
  // Left at 0 by the cases whose matchers do not look at the subject bounds.
  uint16_t start = 0, stop = 0;  // subjectStart and subjectEnd for the position matchers
};

TEST(Matchers, Table) {
  using namespace std::string_literals;
  // A character at the limit is out of reach, so ':' at index 2 is not found with limit 2. Empty
  // text fails at the limit, while an empty run succeeds there. A whole run fails if the run goes
  // on past the limit, where patRunOf would stop at it. The offset matchers count from start or
  // stop: position 5 with start 2 is offset 3. The moving matchers may go backwards but not
  // outside start to stop.
  const MatcherCase cases[] = {
      {"text whole subject", patText, "LOAD", "LOAD", 0, 4, true, 4},
      {"text longer than subject", patText, "LOAD", "LOA", 0, 3, false, 0},
      {"text cut by the limit", patText, "LOAD", "LOADX", 0, 3, false, 0},
      {"text mid subject", patText, "BX", "[BX]", 1, 4, true, 3},
      {"empty text before limit", patText, "", "ab", 1, 2, true, 1},
      {"empty text at limit", patText, "", "ab", 2, 2, false, 0},
      {"text keeps case", patText, "LOAD", "load", 0, 4, false, 0},
      {"nocase folds subject", patTextNoCase, "LOAD", "lOaD", 0, 4, true, 4},
      {"nocase wants upper text", patTextNoCase, "load", "load", 0, 4, false, 0},
      {"nocase at limit", patTextNoCase, "A", "a", 1, 1, false, 0},
      {"char", patChar, ',', ",x", 0, 2, true, 1},
      {"char other", patChar, ',', ";x", 0, 2, false, 0},
      {"char at limit", patChar, ',', ",x", 0, 0, false, 0},
      {"char high byte", patChar, 0xC4, "\xC4", 0, 1, true, 1},
      {"one of", patOneOf, &csDigit, "7a", 0, 2, true, 1},
      {"one of non-member", patOneOf, &csAlpha, "7a", 0, 2, false, 0},
      {"one of zero byte", patOneOf, &csDigit, "\0"s, 0, 1, false, 0},
      {"one of at limit", patOneOf, &csDigit, "7", 0, 0, false, 0},
      {"one not of", patOneNotOf, &csDigit, "a", 0, 1, true, 1},
      {"one not of member", patOneNotOf, &csDigit, "5", 0, 1, false, 0},
      {"one not of zero byte", patOneNotOf, &csDigit, "\0"s, 0, 1, false, 0},
      {"run of", patRunOf, &csDigit, "123a", 0, 4, true, 3},
      {"run of to limit", patRunOf, &csDigit, "1234", 0, 2, true, 2},
      {"run of empty", patRunOf, &csDigit, "a", 0, 1, true, 0},
      {"run of at limit", patRunOf, &csDigit, "1", 1, 1, true, 1},
      {"run of stops at zero", patRunOf, &csDigit, "12\0"s "34", 0, 5, true, 2},
      {"run not of", patRunNotOf, &csBlank, "ab c", 0, 4, true, 2},
      {"run not of stops at zero", patRunNotOf, &csBlank, "ab\0cd"s, 0, 5, true, 2},
      {"whole run", patWholeRunOf, &csDigit, "123a", 0, 4, true, 3},
      {"whole run ends at the limit", patWholeRunOf, &csDigit, "123a", 0, 3, true, 3},
      {"whole run past the limit", patWholeRunOf, &csDigit, "1234", 0, 2, false, 0},
      {"whole run past a limit of 0", patWholeRunOf, &csDigit, "1", 0, 0, false, 0},
      {"whole run empty", patWholeRunOf, &csDigit, "a1", 0, 2, true, 0},
      {"whole run empty at limit", patWholeRunOf, &csDigit, "1a", 1, 1, true, 1},
      {"whole run mid subject", patWholeRunOf, &csBlank, "a  b", 1, 4, true, 3},
      {"whole run stops at zero", patWholeRunOf, &csDigit, "12\0"s "34", 0, 5, true, 2},
      {"whole run stops at zero past limit", patWholeRunOf, &csDigit, "12\0"s "34", 0, 1, false, 0},
      {"run of char", patRunOfChar, 'x', "xxy", 0, 3, true, 2},
      {"run of char to limit", patRunOfChar, 'x', "xxxx", 1, 3, true, 3},
      {"run of zero bytes", patRunOfChar, 0, "\0\0a"s, 0, 3, true, 2},
      {"through char", patThroughChar, ':', "ab:c", 0, 4, true, 3},
      {"through char at limit - 1", patThroughChar, ':', "ab:", 0, 3, true, 3},
      {"through char beyond limit", patThroughChar, ':', "ab:c", 0, 2, false, 0},
      {"through char first one", patThroughChar, ':', "a::", 0, 3, true, 2},
      {"through text to limit", patThroughText, "BX]", "10[BX]", 0, 6, true, 6},
      {"through text past limit", patThroughText, "BX]", "10[BX]", 0, 5, false, 0},
      {"through text leftmost", patThroughText, "ab", "xabab", 0, 5, true, 3},
      {"through empty text", patThroughText, "", "a", 0, 1, true, 0},
      {"through empty text at limit", patThroughText, "", "a", 1, 1, false, 0},
      {"rest", patRest, {}, "abc", 1, 3, true, 3},
      {"skip", patSkip, 3, "abcdef", 1, 4, true, 4},
      {"skip beyond limit", patSkip, 3, "abcdef", 1, 3, false, 0},
      {"skip nothing at limit", patSkip, 0, "ab", 2, 2, true, 2},
      {"end at zero", patEnd, {}, "ab", 2, 2, true, 2},
      {"end ignores limit", patEnd, {}, "ab", 2, 0, true, 2},
      {"end before zero", patEnd, {}, "ab", 1, 2, false, 0},
      {"at offset", patAtOffset, 3, "abcdefgh", 5, 8, true, 5, 2, 6},
      {"at other offset", patAtOffset, 2, "abcdefgh", 5, 8, false, 0, 2, 6},
      {"at offset from end", patAtOffsetFromEnd, 2, "abcdefgh", 4, 8, true, 4, 2, 6},
      {"at other offset from end", patAtOffsetFromEnd, 1, "abcdefgh", 4, 8, false, 0, 2, 6},
      {"move to (backwards)", patMoveTo, 1, "abcdefgh", 5, 8, true, 3, 2, 6},
      {"move to the end", patMoveTo, 4, "abcdefgh", 0, 8, true, 6, 2, 6},
      {"move beyond the end", patMoveTo, 5, "abcdefgh", 0, 8, false, 0, 2, 6},
      {"move to from end", patMoveToFromEnd, 4, "abcdefgh", 5, 8, true, 2, 2, 6},
      {"move to from end 0", patMoveToFromEnd, 0, "abcdefgh", 3, 8, true, 6, 2, 6},
      {"move before the start", patMoveToFromEnd, 5, "abcdefgh", 3, 8, false, 0, 2, 6},
  };
  for (const MatcherCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The matchers are called directly here, so the bounds that patternMatch would otherwise set
    // are set by hand.
    subjectStart = c.start;
    subjectEnd = c.stop;
    // Some matchers look at the byte at the limit or beyond it, as the whole run and patEnd do.
    // The extra zero bytes give them defined memory to read after the subject.
    std::string subject = c.subject + std::string(4, '\0');
    MatchResult r = c.matcher(subject.data(), c.pos, c.limit, c.argument);
    EXPECT_EQ(r.matched, c.matched);
    // The end is compared only when a match was both expected and found; the table gives no
    // meaningful end for a failure.
    if (c.matched && r.matched) {
      EXPECT_EQ(r.end, c.end);
    }
  }
}

// ---- the engine ----

// A matcher that records every limit it is called with and then defers to another matcher.
struct Spy {
  Matcher inner;
  PatternArgument argument;
  // One entry per call, in order, so it shows both how often the engine asked and with which
  // limits.
  std::vector<uint16_t> limits;
};
MatchResult spyMatcher(const char* s, uint16_t pos, uint16_t limit, PatternArgument argument) {
  // The argument hands its data out as const, but the spy has to add to its list. The cast is
  // valid because the tests' Spy objects are not const.
  Spy* spy = const_cast<Spy*>(argument.data<Spy>());
  spy->limits.push_back(limit);
  return spy->inner(s, pos, limit, spy->argument);
}

TEST(Engine, RunGivesBackOneDigitForTheText) {
  Spy spy{patRunOf, &csDigit, {}};
  Pattern five = {patText, "5"};
  // The fields after the argument are the alternate, tried when this record fails, and the next
  // record, which has to match after it.
  Pattern digits = {spyMatcher, PatternArgument(&spy), nullptr, &five};
  const char* line = "12345";
  // An end of 0 makes the engine use the zero byte of the subject as its end, here 5.
  MatchResult r = patternMatch(line, 0, 0, &digits);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 5);
  // With limit 5 the run takes all digits and "5" finds nothing left. The engine then asks again
  // with one less than the last end, 4, and the text fits at 4. It may reach up to 5, so the
  // shorter limit holds for the run only and not for the record after it.
  EXPECT_EQ(spy.limits, (std::vector<uint16_t>{5, 4}));
  EXPECT_EQ(digits.matchStart, 0);
  EXPECT_EQ(digits.matchEnd, 4);
  EXPECT_EQ(five.matchStart, 4);
  EXPECT_EQ(five.matchEnd, 5);
  // A matched record keeps the subject pointer along with its span, so the subject must outlive
  // any later use of the record.
  EXPECT_EQ(five.subject, line);
}

TEST(Engine, ZeroWidthSuccessGoesStraightToItsAlternate) {
  Spy spy{patRunOf, &csDigit, {}};
  Pattern y = {patChar, 'y'};
  Pattern x = {patChar, 'x'};
  // This record has both an alternate and a next. A match of zero width is treated like a failure
  // here and goes to x, not on to y. A record without an alternate goes on to its next instead, as
  // the empty subject in OptionalElementAndFirstSuccessWins shows.
  Pattern digits = {spyMatcher, PatternArgument(&spy), &x, &y};
  MatchResult r = patternMatch("x", 0, 0, &digits);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 1);
  EXPECT_EQ(spy.limits.size(), 1u);  // not asked again with a shorter limit
  // A record left for its alternate ends with an empty span, which is how a caller can tell that
  // it took no part in the match.
  EXPECT_EQ(digits.matchEnd, digits.matchStart);
}

TEST(Engine, AlternateGetsTheEntryLimitAfterRetries) {
  Spy first{patRunOf, &csDigit, {}};
  Spy second{patRest, {}, {}};
  Pattern never = {patChar, 'Z'};
  Pattern rest = {spyMatcher, PatternArgument(&second)};
  Pattern digits = {spyMatcher, PatternArgument(&first), &rest, &never};
  MatchResult r = patternMatch("123", 0, 0, &digits);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 3);
  // Each digit given back costs one call. At limit 0 the run is empty, and that zero width sends
  // the engine to the alternate.
  EXPECT_EQ(first.limits, (std::vector<uint16_t>{3, 2, 1, 0}));
  // The alternate starts over with the limit the first record was entered with, 3, not with the 0
  // its retries had come down to. Otherwise rest would end at 0.
  EXPECT_EQ(second.limits, (std::vector<uint16_t>{3}));
  EXPECT_EQ(digits.matchEnd, digits.matchStart);
}

TEST(Engine, WholeRunIsNotRetriedShorter) {
  // Digits then "5" on "12345": patRunOf gives back the 5 (see above); the whole run cannot, so
  // the match fails after one retry instead of one retry per digit.
  Spy spy{patWholeRunOf, &csDigit, {}};
  Pattern five = {patText, "5"};
  Pattern digits = {spyMatcher, PatternArgument(&spy), nullptr, &five};
  EXPECT_FALSE(patternMatch("12345", 0, 0, &digits).matched);
  // At limit 5 the run ends at 5 and "5" fails. At limit 4 the run would go on past the limit, so
  // the matcher itself fails and the retries end.
  EXPECT_EQ(spy.limits, (std::vector<uint16_t>{5, 4}));

  // Where nothing after the run starts with a member, it matches as patRunOf does.
  Pattern end = {patEnd};
  Pattern comma = {patChar, ',', nullptr, &end};
  Pattern run = {patWholeRunOf, &csDigit, nullptr, &comma};
  MatchResult r = patternMatch("123,", 0, 0, &run);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 4);
  EXPECT_EQ(run.matchEnd, 3);
}

TEST(Engine, RetryAtPositionZeroEndsBelowEveryStart) {
  // Limit 0 is still not below the start 0, so the matcher is asked once more; shortened again
  // it becomes -1, not FFFF.
  Spy spy{patRest, {}, {}};
  Pattern never = {patChar, 'Z'};
  Pattern rest = {spyMatcher, PatternArgument(&spy), nullptr, &never};
  // No character can match 'Z', so every length that rest can take is tried: 2, 1 and 0.
  EXPECT_FALSE(patternMatch("ab", 0, 0, &rest).matched);
  // If the limit wrapped to FFFF instead of going below the start, the calls would not end after
  // the third.
  EXPECT_EQ(spy.limits, (std::vector<uint16_t>{2, 1, 0}));
}

TEST(Engine, SubPatternIsRunAgainInsideTheShorterLimit) {
  // (AB | A) B $ on "AB": the choice first takes AB, the B after it fails, and the choice is
  // matched again within limit 1, where only its second alternative fits.
  Pattern a = {patText, "A"};
  Pattern ab = {patText, "AB", &a};
  Pattern end = {patEnd};
  Pattern b = {patChar, 'B', nullptr, &end};
  // matchAt serves as a matcher itself, with the first record of a sub-grammar as its argument. To
  // the engine the whole choice is then one element that can be retried.
  Pattern choice = {matchAt, &ab, nullptr, &b};
  MatchResult r = patternMatch("AB", 0, 0, &choice);
  ASSERT_TRUE(r.matched);
  // The choice ends at 1 and B takes the second character, so B was matched within the original
  // limit of 2, not the shortened 1.
  EXPECT_EQ(r.end, 2);
  EXPECT_EQ(choice.matchEnd, 1);
  EXPECT_EQ(ab.matchEnd, ab.matchStart);  // abandoned for its alternate
  EXPECT_EQ(a.matchEnd, 1);
}

TEST(Engine, OptionalElementAndFirstSuccessWins) {
  // [sign] digits, where the sign record's next and alternate both lead to the digits.
  Pattern end = {patEnd};
  Pattern digits = {patRunOf, &csDigit, nullptr, &end};
  // Alternate and next are the same record, which makes the sign optional: with "-12" digits start
  // at 1, with "12" the sign fails and they start at 0.
  Pattern sign = {patChar, '-', &digits, &digits};
  struct Row {
    const char* subject;
    bool matched;
  } rows[] = {{"-12", true}, {"12", true}, {"", true}, {"--1", false}, {"1-", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    MatchResult r = patternMatch(row.subject, 0, 0, &sign);
    EXPECT_EQ(r.matched, row.matched);
    if (row.matched) {
      // The last record is patEnd, so a match has to reach the end of the subject. For the empty
      // subject that is 0.
      EXPECT_EQ(r.end, std::string(row.subject).size());
    }
  }
}

TEST(Engine, PatternMatchSetsTheSubjectBounds) {
  // Succeeds only at subjectEnd itself, so the match shows that the bound was set before the
  // records ran.
  Pattern atEnd = {patAtOffsetFromEnd, 0};
  Pattern letters = {patRunOf, &csAlpha, nullptr, &atEnd};
  MatchResult r = patternMatch("ab", 0, 0, &letters);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 2);
  EXPECT_EQ(subjectStart, 0);
  EXPECT_EQ(subjectEnd, 2);

  // From a later start, and with an explicit end before the zero byte.
  Pattern atTwo = {patAtOffset, 2};
  Pattern skip = {patSkip, 2, nullptr, &atTwo};
  // The subject is the part from 2 to 5, "abc". Skipping 2 leads to index 4, which is offset 2
  // from the start of 2, not offset 4.
  r = patternMatch("xxabcd", 2, 5, &skip);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 4);
  EXPECT_EQ(subjectStart, 2);
  EXPECT_EQ(subjectEnd, 5);
  Pattern rest = {patRest};
  EXPECT_EQ(patternMatch("xxabcd", 2, 5, &rest).end, 5);  // the outermost limit is subjectEnd
}

TEST(Engine, RepeatStopsAtTheFirstEmptyRepetition) {
  Spy spy{patRunOf, &csDigit, {}};
  Pattern run = {spyMatcher, PatternArgument(&spy)};
  // The argument is the record to repeat. The repetition itself counts as a single element.
  Pattern repeat = {patRepeat, &run};
  MatchResult r = patternMatch("12ab", 0, 0, &repeat);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 2);
  // The empty run is what ends the loop. A repeat that accepted empty repetitions would stay at
  // index 2 for good.
  EXPECT_EQ(spy.limits.size(), 2u);  // "12", then the empty run

  Pattern a = {patChar, 'a'};
  Pattern as = {patRepeat, &a};
  EXPECT_EQ(patternMatch("aaab", 0, 0, &as).end, 3);
  EXPECT_EQ(patternMatch("aaab", 0, 2, &as).end, 2);
  // No repetition at all is still a match, with an end equal to the start.
  EXPECT_EQ(patternMatch("baa", 0, 0, &as).end, 0);
}

TEST(Engine, ThroughPatternFindsTheFirstStart) {
  Pattern y = {patChar, 'y'};
  Pattern xy = {patChar, 'x', nullptr, &y};
  Pattern through = {patThroughPattern, &xy};
  // Tried from each start in turn: 'a' at 0 fails, at 1 an 'x' follows instead of 'y', and at 2
  // the pair fits and ends at 4.
  MatchResult r = patternMatch("axxyz", 0, 0, &through);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(r.end, 4);
  EXPECT_EQ(xy.matchStart, 2);
  // With end 3 the 'y' at index 3 is out of reach, so no start works.
  EXPECT_FALSE(patternMatch("axxyz", 0, 3, &through).matched);
}

// A program matcher that runs a sub-grammar with matchAt and records the span it matched.
struct Capture {
  Pattern* sub;
  // Written only on success. When the engine asks again with a shorter limit, a later success
  // overwrites an earlier one.
  uint16_t from, to;
};
// The subject parameter has no name because matchAt works on the subject that patternMatch has
// already set.
MatchResult captureMatcher(const char*, uint16_t pos, uint16_t limit, PatternArgument argument) {
  Capture* c = const_cast<Capture*>(argument.data<Capture>());
  // matchAt instead of patternMatch: the latter would set the subject bounds anew and disturb the
  // match still running around this call.
  MatchResult r = matchAt(c->sub, pos, limit);
  if (r.matched) {
    c->from = pos;
    c->to = r.end;
  }
  return r;
}

TEST(Engine, ProgramMatcherCallsMatchAtOnTheSameSubject) {
  Pattern hex = {patRunOf, &csHexDigit};
  Capture capture{&hex, 0, 0};
  Pattern end = {patAtOffsetFromEnd, 0};
  Pattern number = {captureMatcher, PatternArgument(&capture), nullptr, &end};
  // Number is both alternate and next, so the blanks may be missing. Here they take 0 to 2, and
  // the digits 2 to 5.
  Pattern blanks = {patRunOf, &csBlank, &number, &number};
  MatchResult r = patternMatch("  1F2 ", 0, 5, &blanks);
  ASSERT_TRUE(r.matched);
  EXPECT_EQ(capture.from, 2);
  EXPECT_EQ(capture.to, 5);
  EXPECT_EQ(subjectEnd, 5);  // matchAt left the bounds alone
}

// Nested brackets: N = "[" N "]" | "x". Each level holds a few engine activations on the stack.
extern Pattern nested;
Pattern nestedClose = {patChar, ']'};
// Points back at nested, which is defined only further down; that is why it is declared extern
// first. Only the address is needed here.
Pattern nestedInner = {matchAt, &nested, nullptr, &nestedClose};
Pattern nestedLeaf = {patChar, 'x'};
// An opening bracket leads to the inner part and its closing bracket; any other character is left
// to the alternate, which accepts only 'x'.
Pattern nested = {patChar, '[', &nestedLeaf, &nestedInner};
Pattern nestedEnd = {patEnd};
// The end is checked here, once, around the whole grammar. Inside nested it would be demanded at
// every level, where a bracket still has to follow.
Pattern nestedLine = {matchAt, &nested, nullptr, &nestedEnd};

TEST(Engine, DeepNestingOfAFullLine) {
  struct Row {
    // 126 on both sides gives a line of 253 characters. 127 and 126 lacks one closing bracket, and
    // 126 and 127 has one too many, which the end check refuses.
    int opens, closes;
    bool matched;
  } rows[] = {{126, 126, true}, {127, 126, false}, {126, 127, false}, {254, 0, false},
              {0, 0, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.opens) + " opens, " + std::to_string(row.closes) + " closes");
    std::string line = std::string(row.opens, '[') + "x" + std::string(row.closes, ']');
    // 254 opening brackets and the x make 255 characters, so the cut removes the x and leaves
    // nothing but brackets.
    line.resize(std::min<size_t>(line.size(), 254));
    EXPECT_EQ(patternMatch(line.c_str(), 0, 0, &nestedLine).matched, row.matched);
  }
}

}  // namespace

}  // namespace lib
