/*
 * Matches a graph of Pattern records against a line by backtracking. patternMatch records the
 * subject and its bounds in globals, then hands the first record to engine, which calls that
 * record's matcher, recurses into next and falls back to alternate. The matchers below share one
 * contract: they get a start and a limit and return an end, and engine gets shorter matches out of
 * them by calling again with a lower limit. Matchers that take a sub-pattern call engine
 * themselves, and the position matchers read the bounds, so these must be set first.
 */
#include "lib/pattern.h"

#include <cstdint>

namespace lib {

namespace {

constexpr CharSetGroup buildPredefinedGroup() {
  CharSetGroup g = emptyCharSetGroup();
  // Set k keeps character c at table byte k + c, so the sets overlap in the table but each uses
  // its own bit. For 'A' (65), set 0 marks bytes[73] with 01 and set 2 marks bytes[75] with 04.
  // The highest index, 8 + 7 + 255 = 270, is the last byte of the group.
  auto add = [&g](unsigned k, unsigned from, unsigned to) {
    for (unsigned c = from; c <= to; ++c) g.bytes[8 + k + c] |= static_cast<uint8_t>(1u << k);
  };
  add(0, 'A', 'Z');
  add(0, 'a', 'z');
  add(1, 'a', 'z');
  add(2, 'A', 'Z');
  add(3, '0', '9');
  add(4, '0', '9');
  add(4, 'A', 'F');
  add(4, 'a', 'f');
  add(5, '0', '9');
  add(5, 'A', 'Z');
  add(5, 'a', 'z');
  for (const char* c = "\t\n\r "; *c != 0; ++c) {
    add(6, static_cast<unsigned>(*c), static_cast<unsigned>(*c));
  }
  for (const char* c = "\t\n\r ,;<>|"; *c != 0; ++c) {
    add(7, static_cast<unsigned>(*c), static_cast<unsigned>(*c));
  }
  return g;
}

// The subject of the patternMatch in progress, for program matchers that call matchAt.
const char* currentSubject = nullptr;

inline uint8_t byteAt(const char* s, uint16_t pos) { return static_cast<uint8_t>(s[pos]); }

// Steps 1-6 of the engine. The alternate chain is followed in the loop rather than by a call, so
// only the next links (and nested sub-patterns) take stack.
MatchResult engine(Pattern* p, const char* s, uint16_t pos, uint16_t entryLimit) {
  for (;;) {
    p->matchStart = pos;
    p->subject = s;
    int32_t limit = entryLimit;  // signed: a limit of 0 shortened by one lies below every start
    // Longest match first, then shorter ones. With patRunOf digits followed by the text "5" on
    // "555", the run first ends at 3 and next fails there; limit becomes 2, the run ends at 2, and
    // next matches the last 5, giving end 3.
    for (;;) {
      MatchResult r = p->matcher(s, pos, static_cast<uint16_t>(limit), p->argument);
      p->matchEnd = r.end;
      if (!r.matched) break;
      if (p->next == nullptr) return {true, r.end};
      limit = r.end;
      // The rest gets the entry limit, not the shortened one: giving characters back shortens this
      // element only, and what follows may still use them.
      MatchResult rest = engine(p->next, s, r.end, entryLimit);
      if (rest.matched) return rest;
      limit -= 1;
      // Tested while limit is still signed: after an empty match at 0 it is -1, which the cast
      // above would turn into 65535.
      if (limit < pos) break;
    }
    if (p->alternate == nullptr) return {false, pos};
    p->matchEnd = p->matchStart;
    p = p->alternate;  // same start, the record's entry limit
  }
}

}  // namespace

CharSetGroup predefinedCharSets = buildPredefinedGroup();
const CharSet csAlpha = {&predefinedCharSets.bytes[0]};
const CharSet csLower = {&predefinedCharSets.bytes[1]};
const CharSet csUpper = {&predefinedCharSets.bytes[2]};
const CharSet csDigit = {&predefinedCharSets.bytes[3]};
const CharSet csHexDigit = {&predefinedCharSets.bytes[4]};
const CharSet csAlnum = {&predefinedCharSets.bytes[5]};
const CharSet csBlank = {&predefinedCharSets.bytes[6]};
const CharSet csSeparator = {&predefinedCharSets.bytes[7]};

uint16_t subjectStart = 0;
uint16_t subjectEnd = 0;

MatchResult patternMatch(const char* subject, uint16_t startPos, uint16_t endPos,
                         Pattern* pattern) {
  // 0 cannot stand for an empty range at the start of the subject; it asks for the scan to the
  // zero byte.
  if (endPos == 0) {
    endPos = startPos;
    while (subject[endPos] != 0) ++endPos;
  }
  subjectStart = startPos;
  subjectEnd = endPos;
  currentSubject = subject;
  return engine(pattern, subject, startPos, subjectEnd);
}

// Leaves subjectStart and subjectEnd as they are, so offsets inside the sub-grammar still count
// from the bounds of the whole match.
MatchResult matchAt(Pattern* pattern, uint16_t pos, uint16_t limit) {
  return engine(pattern, currentSubject, pos, limit);
}

MatchResult matchAt(const char* subject, uint16_t pos, uint16_t limit, PatternArgument argument) {
  return engine(argument.pattern(), subject, pos, limit);
}

// ---- texts and characters ----

namespace {
// The text t lies in s at pos, wholly before limit; caseless folds a-z of the subject to A-Z.
bool textAt(const char* s, uint32_t pos, uint32_t limit, const char* t, bool caseless) {
  for (uint32_t i = 0; t[i] != 0; ++i) {
    if (pos + i >= limit) return false;
    uint8_t c = byteAt(s, static_cast<uint16_t>(pos + i));
    // Only the subject is folded, so t must be written in capitals: a lower-case letter in t
    // matches nothing.
    if (caseless && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(t[i])) return false;
  }
  return true;
}

uint16_t textLengthOf(const char* t) {
  uint16_t n = 0;
  while (t[n] != 0) ++n;
  return n;
}

MatchResult textMatch(const char* s, uint16_t pos, uint16_t limit, const char* t, bool caseless) {
  // At the limit even an empty text fails, although textAt alone would accept it.
  if (pos >= limit || !textAt(s, pos, limit, t, caseless)) return {false, pos};
  return {true, static_cast<uint16_t>(pos + textLengthOf(t))};
}
}  // namespace

MatchResult patText(const char* s, uint16_t pos, uint16_t limit, PatternArgument text) {
  return textMatch(s, pos, limit, text.text(), false);
}

MatchResult patTextNoCase(const char* s, uint16_t pos, uint16_t limit, PatternArgument text) {
  return textMatch(s, pos, limit, text.text(), true);
}

MatchResult patChar(const char* s, uint16_t pos, uint16_t limit, PatternArgument c) {
  if (pos < limit && byteAt(s, pos) == static_cast<uint8_t>(c.value)) {
    return {true, static_cast<uint16_t>(pos + 1)};
  }
  return {false, pos};
}

// Stops at the first c and never moves on to a later one: a retry has a limit that shuts out the c
// just found, so it fails. On "a,x,b", through ',' ends at 2 only, even if what follows would
// match at 4.
MatchResult patThroughChar(const char* s, uint16_t pos, uint16_t limit, PatternArgument c) {
  for (uint16_t p = pos; p < limit; ++p) {
    if (byteAt(s, p) == static_cast<uint8_t>(c.value)) return {true, static_cast<uint16_t>(p + 1)};
  }
  return {false, pos};
}

MatchResult patThroughText(const char* s, uint16_t pos, uint16_t limit, PatternArgument text) {
  const char* t = text.text();
  uint16_t length = textLengthOf(t);
  if (pos >= limit) return {false, pos};
  // 32-bit positions keep p + length from wrapping near 65535. As in patThroughChar, only the
  // first occurrence is ever offered.
  for (uint32_t p = pos; p + length <= limit; ++p) {
    if (textAt(s, p, limit, t, false)) return {true, static_cast<uint16_t>(p + length)};
  }
  return {false, pos};
}

MatchResult patRunOfChar(const char* s, uint16_t pos, uint16_t limit, PatternArgument c) {
  uint16_t p = pos;
  while (p < limit && byteAt(s, p) == static_cast<uint8_t>(c.value)) ++p;
  return {true, p};
}

// ---- character sets ----

MatchResult patOneOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set) {
  // The zero byte is refused whatever the set holds. In patOneNotOf and patRunNotOf the same test
  // matters more, since a set without the zero byte would otherwise let them run past the end of
  // the line.
  if (pos < limit && byteAt(s, pos) != 0 && charSetContains(set.charSet(), byteAt(s, pos))) {
    return {true, static_cast<uint16_t>(pos + 1)};
  }
  return {false, pos};
}

MatchResult patOneNotOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set) {
  if (pos < limit && byteAt(s, pos) != 0 && !charSetContains(set.charSet(), byteAt(s, pos))) {
    return {true, static_cast<uint16_t>(pos + 1)};
  }
  return {false, pos};
}

MatchResult patRunOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set) {
  uint16_t p = pos;
  while (p < limit && byteAt(s, p) != 0 && charSetContains(set.charSet(), byteAt(s, p))) ++p;
  return {true, p};
}

MatchResult patRunNotOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set) {
  uint16_t p = pos;
  while (p < limit && byteAt(s, p) != 0 && !charSetContains(set.charSet(), byteAt(s, p))) ++p;
  return {true, p};
}

MatchResult patWholeRunOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set) {
  uint16_t p = pos;
  while (byteAt(s, p) != 0 && charSetContains(set.charSet(), byteAt(s, p))) ++p;
  // The scan ignores the limit, so the bytes up to the end of the run must be readable even beyond
  // it.
  if (p > limit) return {false, pos};
  return {true, p};
}

// ---- sub-patterns ----

MatchResult patThroughPattern(const char* s, uint16_t pos, uint16_t limit,
                              PatternArgument pattern) {
  // The earliest start wins, not the earliest end. The limit itself is not tried as a start, so a
  // sub-pattern that could match only emptily there is not found.
  for (uint16_t p = pos; p < limit; ++p) {
    MatchResult r = engine(pattern.pattern(), s, p, limit);
    if (r.matched) return r;
  }
  return {false, pos};
}

MatchResult patRepeat(const char* s, uint16_t pos, uint16_t limit, PatternArgument pattern) {
  uint16_t p = pos;
  while (p < limit) {
    MatchResult r = engine(pattern.pattern(), s, p, limit);
    // An empty match would repeat at the same place forever, so it ends the repetition. No
    // repetition at all is still a success, with the end at pos.
    if (!r.matched || r.end == p) break;
    p = r.end;
  }
  return {true, p};
}

// ---- positions ----

MatchResult patEnd(const char* s, uint16_t pos, uint16_t, PatternArgument) {
  // Looks for the zero byte, not subjectEnd. When patternMatch was given an endPos before the zero
  // byte, patAtOffsetFromEnd with 0 is the test for that bound.
  return {byteAt(s, pos) == 0, pos};
}

MatchResult patRest(const char*, uint16_t, uint16_t limit, PatternArgument) {
  // Each retry ends one byte earlier, so what follows is found at its last possible place: on
  // "a.b.c", a '.' after this matches at 3, not at 1.
  return {true, limit};
}

MatchResult patSkip(const char*, uint16_t pos, uint16_t limit, PatternArgument count) {
  // Added in 32 bits: 65530 + 10 gives 65540 and fails against the limit, where 16 bits would wrap
  // to 4.
  uint32_t end = uint32_t{pos} + count.value;
  if (count.value == 0 || end <= limit) return {true, static_cast<uint16_t>(end)};
  return {false, pos};
}

MatchResult patAtOffset(const char*, uint16_t pos, uint16_t, PatternArgument offset) {
  return {int32_t{pos} - int32_t{subjectStart} == int32_t{offset.value}, pos};
}

MatchResult patAtOffsetFromEnd(const char*, uint16_t pos, uint16_t, PatternArgument offset) {
  return {int32_t{subjectEnd} - int32_t{pos} == int32_t{offset.value}, pos};
}

MatchResult patMoveTo(const char*, uint16_t pos, uint16_t, PatternArgument offset) {
  // The target is checked against subjectEnd, not the limit, and may lie before pos, so the next
  // record can read the same text again.
  uint32_t to = uint32_t{subjectStart} + offset.value;
  if (to <= subjectEnd) return {true, static_cast<uint16_t>(to)};
  return {false, pos};
}

MatchResult patMoveToFromEnd(const char*, uint16_t pos, uint16_t, PatternArgument offset) {
  // Comparing with the subject's length keeps the target from falling before subjectStart: with
  // bounds 5 and 15, offset 3 moves to 12 and offset 11 fails.
  if (int32_t{offset.value} <= int32_t{subjectEnd} - int32_t{subjectStart}) {
    return {true, static_cast<uint16_t>(subjectEnd - offset.value)};
  }
  return {false, pos};
}

}  // namespace lib
