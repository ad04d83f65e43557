// The key decoder against the bytes real terminals send.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keys.h"

namespace {

using Keys = std::vector<uint16_t>;

// The bytes are a std::string because ctrl-space sends a zero byte, which would end a C string.
struct KeyCase {
  const char* name;
  std::string bytes;
  Keys keys;  // decoded with complete = true
};

// A key holds the scan code in its high byte and the character in its low byte: 0x1E61 is scan
// code 0x1E with character 0x61. Cursor and function keys have a low byte of 0, as in 0x4800, and
// characters that came as UTF-8 a high byte of 0, as in 0x0082. Some literals are split because a
// hex escape takes in every hex digit that follows, so an a right after \x80 would become part of
// it.
const KeyCase keyCases[] = {
    // Printable and control characters with their PC scan codes.
    {"letter", "a", {0x1E61}},
    {"shifted letter", "A", {0x1E41}},
    {"digit and its shift", "1!", {0x0231, 0x0221}},
    {"punctuation", "[;,/`", {0x1A5B, 0x273B, 0x332C, 0x352F, 0x2960}},
    {"space", " ", {0x3920}},
    {"enter", "\r", {0x1C0D}},
    {"ctrl-enter", "\n", {0x1C0A}},
    {"backspace as DEL", "\x7f", {0x0E08}},
    {"backspace as BS", "\b", {0x0E08}},
    {"tab", "\t", {0x0F09}},
    {"ctrl-c", "\x03", {0x2E03}},
    {"ctrl-z", "\x1a", {0x2C1A}},
    {"ctrl-a", "\x01", {0x1E01}},
    {"ctrl-space", std::string(1, '\0'), {0x0300}},
    {"several", "ab\r", {0x1E61, 0x3062, 0x1C0D}},
    // Escape alone, and Alt with a letter or digit (ESC then the character).
    {"lone escape", "\x1b", {0x011B}},
    {"two escapes", "\x1b\x1b", {0x011B, 0x011B}},
    {"alt-x", "\x1bx", {0x2D00}},
    {"alt-shift-x", "\x1bX", {0x2D00}},
    {"alt-1", "\x1b" "1", {0x7800}},
    {"alt-backspace", "\x1b\x7f", {0x0E00}},
    {"alt-backspace as ^H", "\x1b\b", {0x0E00}},
    {"escape then punctuation", "\x1b.", {0x011B, 0x342E}},
    {"escape then enter", "\x1b\r", {0x011B, 0x1C0D}},
    {"unfinished CSI at the end", "\x1b[", {0x011B, 0x1A5B}},
    // xterm and its kin, normal and application cursor mode.
    {"up", "\x1b[A", {0x4800}},
    {"down", "\x1b[B", {0x5000}},
    {"right", "\x1b[C", {0x4D00}},
    {"left", "\x1b[D", {0x4B00}},
    {"home", "\x1b[H", {0x4700}},
    {"end", "\x1b[F", {0x4F00}},
    {"application up", "\x1bOA", {0x4800}},
    {"application home", "\x1bOH", {0x4700}},
    {"f1 to f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"f5 f6 f10", "\x1b[15~\x1b[17~\x1b[21~", {0x3F00, 0x4000, 0x4400}},
    {"f11 f12", "\x1b[23~\x1b[24~", {0x8500, 0x8600}},
    {"insert delete", "\x1b[2~\x1b[3~", {0x5200, 0x5300}},
    {"page up and down", "\x1b[5~\x1b[6~", {0x4900, 0x5100}},
    {"ctrl-up", "\x1b[1;5A", {0x8D00}},
    {"ctrl-right", "\x1b[1;5C", {0x7400}},
    {"alt-down", "\x1b[1;3B", {0xA000}},
    {"shift-up is up", "\x1b[1;2A", {0x4800}},
    {"ctrl-delete", "\x1b[3;5~", {0x9300}},
    {"shift-f1", "\x1b[1;2P", {0x5400}},
    {"ctrl-f5", "\x1b[15;5~", {0x6200}},
    {"alt-f12", "\x1b[24;3~", {0x8C00}},
    {"modifier before SS3 final", "\x1bO5P", {0x5E00}},
    {"shift-tab", "\x1b[Z", {0x0F00}},
    // The Linux console.
    {"console f1", "\x1b[[A", {0x3B00}},
    {"console f5", "\x1b[[E", {0x3F00}},
    {"console home end", "\x1b[1~\x1b[4~", {0x4700, 0x4F00}},
    // rxvt.
    {"rxvt home end", "\x1b[7~\x1b[8~", {0x4700, 0x4F00}},
    {"rxvt shift-insert", "\x1b[2$", {0x5200}},
    {"rxvt ctrl-delete", "\x1b[3^", {0x9300}},
    {"rxvt ctrl-up", "\x1bOa", {0x8D00}},
    {"rxvt shift-up", "\x1b[a", {0x4800}},
    {"rxvt shift-f3", "\x1b[25~", {0x5600}},
    // Keypad in application mode.
    {"keypad enter and digit", "\x1bOM\x1bOr", {0x1C0D, 0x5032}},
    // Sequences that are no keys are dropped whole; what follows is decoded.
    {"bracketed paste marks", "\x1b[200~x\x1b[201~", {0x2D78}},
    {"device reply", "\x1b[?1;2cz", {0x2C7A}},
    {"focus event", "\x1b[Iz", {0x2C7A}},
    {"unknown final", "\x1b[5Xz", {0x2C7A}},
    {"sequence broken by a control byte", "\x1b[1\r", {0x1C0D}},
    {"arrow between letters", "a\x1b[Ab", {0x1E61, 0x4800, 0x3062}},
    // UTF-8 characters of the PC character set become their PC byte; others are dropped.
    {"e acute", "\xc3\xa9", {0x0082}},
    {"light shade", "\xe2\x96\x91", {0x00B0}},
    {"greek alpha", "\xce\xb1", {0x00E0}},
    {"not in the PC set", "\xe2\x82\xac" "a", {0x1E61}},
    {"stray continuation byte", "\x80" "a", {0x1E61}},
    {"broken UTF-8", "\xc3" "a", {0x1E61}},
    {"truncated UTF-8 at the end", "a\xe2\x96", {0x1E61}},
};

// With complete set, the end of the input settles what is unfinished: a lone ESC becomes 0x011B,
// and a truncated UTF-8 character is dropped.
Keys decodeAll(const std::string& bytes, bool complete) {
  uint16_t keys[256];
  int n = platform::decodeKeys(reinterpret_cast<const uint8_t*>(bytes.data()),
                               int(bytes.size()), complete, keys, 256);
  return Keys(keys, keys + n);
}

// Feeds the bytes one at a time, as a slow terminal line would, keeping what the decoder leaves
// over; complete only after the last byte.
Keys decodeStreamed(const std::string& bytes) {
  Keys out;
  // Bytes not consumed yet. For ESC [ A the first two calls consume nothing, and the third sees
  // all three bytes and gives 0x4800.
  std::string pending;
  for (char c : bytes) {
    pending += c;
    uint16_t keys[64];
    int consumed = 0;
    // complete stays false even at the last byte. If it were true, the ESC that begins an arrow
    // key would come out as the Escape key at once.
    int n = platform::decodeKeyBytes(reinterpret_cast<const uint8_t*>(pending.data()),
                                     int(pending.size()), false, keys, 64, &consumed);
    out.insert(out.end(), keys, keys + n);
    // Only the consumed front goes: erasing more would lose the start of a sequence, erasing less
    // would decode keys twice.
    pending.erase(0, size_t(consumed));
  }
  // Settles what is still held. A lone ESC gives no key in the loop and becomes 0x011B here.
  Keys rest = decodeAll(pending, true);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Both ways must give the same keys, so the result cannot depend on how the bytes are split
// between reads.
TEST(KeyDecoder, TerminalSequences) {
  for (const KeyCase& c : keyCases) {
    EXPECT_EQ(decodeAll(c.bytes, true), c.keys) << c.name;
    EXPECT_EQ(decodeStreamed(c.bytes), c.keys) << c.name << " (byte by byte)";
  }
}

// consumed tells the caller how many bytes to remove. In the seventh case ESC [ A and b take 3 + 1
// = 4 bytes and give two keys, while ESC [ 2 stays for the next call.
TEST(KeyDecoder, UnfinishedSequencesWaitForMoreBytes) {
  struct Case {
    const char* bytes;
    Keys keys;
    int consumed;
  };
  const Case cases[] = {
      {"\x1b", {}, 0},
      {"\x1b[", {}, 0},
      {"\x1b[1;5", {}, 0},
      {"\x1bO", {}, 0},
      {"\x1b[[", {}, 0},
      {"a\x1b", {0x1E61}, 1},
      {"\x1b[Ab\x1b[2", {0x4800, 0x3062}, 4},
      {"\xe2\x96", {}, 0},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    uint16_t keys[8];
    // No case expects -1, so a decoder that never sets consumed fails even where 0 is right.
    int consumed = -1;
    int n = platform::decodeKeyBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     int(bytes.size()), false, keys, 8, &consumed);
    EXPECT_EQ(Keys(keys, keys + n), c.keys) << bytes;
    EXPECT_EQ(consumed, c.consumed) << bytes;
  }
}

TEST(KeyDecoder, StopsAtCapacity) {
  const std::string bytes = "abc\x1b[A";
  // Room for two of the four keys. Only the bytes of those two may count as consumed, or c and the
  // arrow key would be lost.
  uint16_t keys[2];
  int consumed = 0;
  int n = platform::decodeKeyBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                   int(bytes.size()), true, keys, 2, &consumed);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(Keys(keys, keys + n), (Keys{0x1E61, 0x3062}));
  EXPECT_EQ(consumed, 2);  // the rest stays for the next call
}

TEST(KeyDecoder, OverlongSequenceIsDroppedNotHeld) {
  // ESC [, a hundred digits, the final ~ and then q. Only the last key is compared: q must come
  // through whether the bytes arrive together or singly.
  std::string bytes = "\x1b[" + std::string(100, '1') + "~q";
  EXPECT_EQ(decodeAll(bytes, true).back(), 0x1071);
  EXPECT_EQ(decodeStreamed(bytes).back(), 0x1071);
}

}  // namespace
