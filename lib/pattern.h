// The backtracking pattern matcher. A grammar is static data: a graph of Pattern records, each
// naming a matcher, its argument, the record that must match right after it (next) and the record
// tried instead when it cannot be matched (alternate). patternMatch matches such a graph against a
// line held in memory; it allocates nothing, prints nothing and reports success or failure.
//
//   extern Pattern five;                                    // records may point ahead
//   //                matcher   argument  alternate  next
//   Pattern digits = {patRunOf, &csDigit, nullptr,   &five};
//   Pattern five   = {patText,  "5"};
//   MatchResult r = patternMatch(line, 0, 0, &digits);    // 0: up to the line's zero byte
//
// A program matcher has the Matcher signature; it may record what it recognised as a side effect
// and may try a sub-grammar at its position with matchAt(pattern, pos, limit) (never with
// patternMatch, which would move the subject bounds of the match in progress). Records are written
// by the engine (matchEnd, matchStart, subject), so grammars are mutable globals, and only one
// patternMatch may be in progress at a time.
//
// Character sets live eight to a CharSetGroup: 8 mask bytes (01 02 04 ... 80) followed by a
// 263-byte table; set k is named by its mask byte, and byte value c belongs to it exactly when
// mask k AND table byte k + c is non-zero. The predefined group holds csAlpha ... csSeparator.
#pragma once
#include <cstdint>

namespace lib {

// ---- character sets ----

struct CharSetGroup {
  uint8_t bytes[271];  // bytes[k] is set k's mask; bytes[8 + k + c] holds c's bit for set k
};

// A set is named by the location of its mask byte inside its group.
struct CharSet {
  uint8_t* mask;
};

// A fresh group: the eight mask bytes set, every set empty.
constexpr CharSetGroup emptyCharSetGroup() {
  CharSetGroup g{};
  for (int k = 0; k < 8; ++k) g.bytes[k] = static_cast<uint8_t>(1u << k);
  return g;
}
// Set k (0-7) of a group.
constexpr CharSet charSetOf(CharSetGroup& group, unsigned k) { return CharSet{&group.bytes[k & 7]}; }

inline bool charSetContains(const CharSet& set, uint8_t c) {
  return (set.mask[8 + c] & set.mask[0]) != 0;
}

// The predefined group and its sets. No predefined set holds the zero byte.
extern CharSetGroup predefinedCharSets;
extern const CharSet csAlpha;      // A-Z a-z
extern const CharSet csLower;      // a-z
extern const CharSet csUpper;      // A-Z
extern const CharSet csDigit;      // 0-9
extern const CharSet csHexDigit;   // 0-9 A-F a-f
extern const CharSet csAlnum;      // 0-9 A-Z a-z
extern const CharSet csBlank;      // TAB LF CR space
extern const CharSet csSeparator;  // TAB LF CR space , ; < > |

// ---- pattern records ----

struct Pattern;

// A record's argument: a reference (text, CharSet, Pattern or program data) or a plain 16-bit
// value (a character in its low 8 bits, a count, an offset). The matcher knows which it expects.
struct PatternArgument {
  const void* reference = nullptr;
  uint16_t value = 0;

  constexpr PatternArgument() = default;
  constexpr PatternArgument(const char* text) : reference(text) {}
  constexpr PatternArgument(const CharSet* set) : reference(set) {}
  constexpr PatternArgument(Pattern* pattern) : reference(pattern) {}
  constexpr PatternArgument(const void* data, uint16_t v = 0) : reference(data), value(v) {}
  constexpr PatternArgument(int v) : value(static_cast<uint16_t>(v)) {}

  template <typename T>
  const T* data() const { return static_cast<const T*>(reference); }
  const char* text() const { return static_cast<const char*>(reference); }
  const CharSet& charSet() const { return *static_cast<const CharSet*>(reference); }
  // Records are mutable (the engine writes their match fields); the reference was made from one.
  Pattern* pattern() const { return static_cast<Pattern*>(const_cast<void*>(reference)); }
};

struct MatchResult {
  bool matched;
  uint16_t end;  // on success: where the match ends; on failure: no meaning
};

// Every matcher: the subject, the start position, the limit (the byte at the limit lies outside
// the match) and the record's argument. On success the end lies from pos up to the limit (the
// position matchers may move elsewhere).
using Matcher = MatchResult (*)(const char* subject, uint16_t pos, uint16_t limit,
                                PatternArgument argument);

struct Pattern {
  Matcher matcher;
  PatternArgument argument = {};
  Pattern* alternate = nullptr;  // tried at the same start when this element fails
  Pattern* next = nullptr;       // must match where this element's match ends; none ends the sequence
  // Written by the engine at every try.
  uint16_t matchEnd = 0;
  uint16_t matchStart = 0;
  const char* subject = nullptr;
};

// Bounds of the current subject, set by patternMatch and read by the position matchers.
extern uint16_t subjectStart;
extern uint16_t subjectEnd;

// Anchored match at startPos. endPos 0 means the position of the first zero byte at or after
// startPos. The match need not reach subjectEnd (end a grammar with patEnd for that).
MatchResult patternMatch(const char* subject, uint16_t startPos, uint16_t endPos, Pattern* pattern);

// The engine: tries the record with its sequence and alternates at pos within limit, on the
// subject of the patternMatch in progress. For program matchers.
MatchResult matchAt(Pattern* pattern, uint16_t pos, uint16_t limit);
// The same as a matcher: the argument is a Pattern, matched as one element.
MatchResult matchAt(const char* subject, uint16_t pos, uint16_t limit, PatternArgument argument);

// ---- library matchers ----
MatchResult patText(const char* s, uint16_t pos, uint16_t limit, PatternArgument text);
MatchResult patTextNoCase(const char* s, uint16_t pos, uint16_t limit, PatternArgument text);
MatchResult patChar(const char* s, uint16_t pos, uint16_t limit, PatternArgument c);
MatchResult patOneOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set);
MatchResult patOneNotOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set);
MatchResult patRunOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set);
MatchResult patRunNotOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set);
// The whole run of the set from pos (possibly empty), up to the first byte that is zero or not in
// the set, whatever the limit; fails when the run does not end within the limit. The engine's
// retries with shorter limits therefore fail at once instead of giving back one member at a time,
// which keeps a refused line linear where patRunOf would retry every shorter run. Use it where
// nothing that may follow the run starts with a member of the set, so no shorter run could match.
MatchResult patWholeRunOf(const char* s, uint16_t pos, uint16_t limit, PatternArgument set);
MatchResult patRunOfChar(const char* s, uint16_t pos, uint16_t limit, PatternArgument c);
MatchResult patThroughChar(const char* s, uint16_t pos, uint16_t limit, PatternArgument c);
MatchResult patThroughText(const char* s, uint16_t pos, uint16_t limit, PatternArgument text);
MatchResult patThroughPattern(const char* s, uint16_t pos, uint16_t limit, PatternArgument pattern);
MatchResult patRepeat(const char* s, uint16_t pos, uint16_t limit, PatternArgument pattern);
MatchResult patEnd(const char* s, uint16_t pos, uint16_t limit, PatternArgument none);
MatchResult patRest(const char* s, uint16_t pos, uint16_t limit, PatternArgument none);
MatchResult patSkip(const char* s, uint16_t pos, uint16_t limit, PatternArgument count);
MatchResult patAtOffset(const char* s, uint16_t pos, uint16_t limit, PatternArgument offset);
MatchResult patAtOffsetFromEnd(const char* s, uint16_t pos, uint16_t limit, PatternArgument offset);
MatchResult patMoveTo(const char* s, uint16_t pos, uint16_t limit, PatternArgument offset);
MatchResult patMoveToFromEnd(const char* s, uint16_t pos, uint16_t limit, PatternArgument offset);

}  // namespace lib
