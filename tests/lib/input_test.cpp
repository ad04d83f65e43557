// Routed input, line editing, the standard input and keyboard routines, over a fake console.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"

namespace lib {

namespace {

// Checks the input side of the library by feeding scripted bytes, keys and failures to an input
// routine and comparing the lines, codes and echo that come back. Keys pass from a queue through
// player, or from the fake platform through standardInput and keyboardInput, into readLine,
// readLineInto or getChar. The routine stack, the carriage-return flag and the queues are shared
// state that outlives a test, so the fixture resets what it can and primeCarriageReturn sets the
// flag where a test depends on it. The last test covers the output routines.
constexpr uint16_t heapParagraphs = 0x200;

// An input routine that plays keys, then a failure (when set) or the end of input.
std::deque<InputResult> played;
InputResult player() {
  // A default result, neither delivered nor failed, means the end of input. It repeats on further
  // calls, so a reader that asks again gets the same answer.
  if (played.empty()) return InputResult{};
  InputResult r = played.front();
  played.pop_front();
  return r;
}
// Appends to the queue without clearing it. A failure of 0 queues none, and the keys are then
// followed by the end of input.
void play(const std::string& keys, uint16_t failure = 0) {
  for (char c : keys) {
    InputResult r;
    r.ch = static_cast<uint8_t>(c);
    r.delivered = true;
    played.push_back(r);
  }
  if (failure) {
    InputResult r;
    r.failed = true;
    r.error = failure;
    played.push_back(r);
  }
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh heap for each test lets heapLine compare the free total with heapParagraphs, even
    // after a test that shrank the heap or kept a block.
    heapInitBlock(0x1000, heapParagraphs);
    // One pop more than the sixteen routines the stack holds. Extra pops are harmless: the bottom
    // then stays at the standard input.
    for (int i = 0; i < 17; ++i) {
      popInputRoutine();
      popOutputRoutine();
    }
    played.clear();
    fake::inputIsDevice = false;
    fake::standardInputReads.clear();
    fake::consoleChars.clear();
    fake::keys.clear();
    fake::display.clear();
    fake::terminal.clear();
  }
};

struct LineResult {
  bool ok;
  std::string line;
  uint16_t code;
};

LineResult heapLine() {
  // A value no case expects, so a failure path that forgets to store its code shows up. On success
  // the code is not checked.
  uint16_t code = 0xFFFF;
  char* line = readLine(&code);
  if (!line) return {false, "", code};
  // The text is copied first because the block is freed below.
  std::string text(line);
  // Text, its ending NUL and 8 more bytes, rounded up to 16-byte paragraphs: "ab" gives (2 + 1 + 8
  // + 15) / 16 = 1.
  EXPECT_EQ(heapBlockSize(line), (text.size() + 1 + 8 + 15) / 16) << "block sized to the line";
  EXPECT_TRUE(heapFree(line));
  EXPECT_EQ(heapTotalFree(), heapParagraphs) << "the line buffer was not given back";
  return {true, text, 0xFFFF};
}

LineResult bufferLine() {
  // Room for 254 characters and the ending NUL.
  std::vector<char> buffer(255);  // the smallest buffer allowed
  uint16_t code = 0xFFFF;
  if (!readLineInto(buffer.data(), &code)) return {false, "", code};
  return {true, std::string(buffer.data()), 0xFFFF};
}

std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// Characters past the 254th are still echoed, each followed by a bell. For 300 typed that is 46
// pairs, the first being "u" and a bell, since 254 % 26 is 20.
std::string overLimitEcho(size_t typed) {
  std::string echo = letters(254);
  for (size_t i = 254; i < typed; ++i) echo += std::string(1, static_cast<char>('a' + i % 26)) + "\a";
  return echo;
}

TEST_F(Input, LineEditing) {
  struct Case {
    std::string name, keys;
    uint16_t failure;
    bool ok;
    std::string line;  // or the failure code as text
    std::string echo;
  };
  const std::string a254(254, 'a');
  // An extended key is a 0 byte and a scan code; both are skipped without echo. Escape echoes one
  // backspace per character held, none on an empty line. In the 255th-character case x is not
  // kept, so the backspace removes the 254th a and y takes its place. An end of input or failure
  // in mid-line loses the characters already typed.
  const Case cases[] = {
      {"backspace", "abc\bd\r", 0, true, "abd", "abc\bd\r\n"},
      {"escape", "abc\x1bxy\r", 0, true, "xy", "abc\b\b\bxy\r\n"},
      {"escape and backspace on an empty line", "\x1b\b\r", 0, true, "", "\r\n"},
      {"extended keys", std::string("\0;a\0H\r", 6), 0, true, "a", "a\r\n"},
      {"control characters are stored", "a\nb\t\x01\x7f\xe0\r", 0, true, "a\nb\t\x01\x7f\xe0",
       "a\nb\t\x01\x7f\xe0\r\n"},
      {"300 characters", letters(300) + "\r", 0, true, letters(254),
       overLimitEcho(300) + "\r\n"},
      {"255th replaced", a254 + "x\by\r", 0, true, std::string(253, 'a') + "y",
       a254 + "x\a\by\r\n"},
      {"end of input", "ab", 0, false, "0", "ab"},
      {"failure", "ab", 5, false, "5", "ab"},
      {"failure at once", "", 0x1F, false, "31", ""},
  };
  // Both ways of reading a line must give the same text, codes and echo, so they share the table.
  for (bool intoBuffer : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (intoBuffer ? " (readLineInto)" : " (readLine)"));
      played.clear();
      play(c.keys, c.failure);
      setInputRoutine({player});
      fake::display.clear();
      LineResult r = intoBuffer ? bufferLine() : heapLine();
      EXPECT_EQ(r.ok, c.ok);
      EXPECT_EQ(r.ok ? r.line : std::to_string(r.code), c.line);
      EXPECT_EQ(fake::display, c.echo);
      // Reading must stop right at the carriage return or the end, and not before it.
      EXPECT_TRUE(played.empty());
    }
  }
}

TEST_F(Input, LinesFollowOneAnother) {
  play("ab\rcd\r\r");
  setInputRoutine({player});
  const char* expected[] = {"ab", "cd", ""};
  for (const char* line : expected) {
    LineResult r = heapLine();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.line, line);
  }
  EXPECT_EQ(heapLine().code, 0);
}

// The full-size buffer is allocated before the first key is read, so a failed allocation loses no
// input and the same keys serve the second call.
TEST_F(Input, NoMemoryForTheLineBuffer) {
  heapInitBlock(0x1000, 16);  // 256 bytes need 17 paragraphs
  play("ab\r");
  setInputRoutine({player});
  uint16_t code = 0;
  EXPECT_EQ(readLine(&code), nullptr);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(played.size(), 3u);  // nothing was read
  heapInitBlock(0x1000, 17);
  char* line = readLine(&code);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "ab");
  // The 17-paragraph buffer has shrunk to the one paragraph "ab" needs.
  EXPECT_EQ(heapTotalFree(), 16u);
}

// Primes the standard input's carriage-return flag: a delivered 13 sets it, a key clears it.
void primeCarriageReturn(bool set) {
  if (set) {
    fake::feedFile("\r");
    EXPECT_EQ(standardInput.get().ch, 13);
  } else {
    // The low byte 0x61 is the character, the high byte 0x1E the scan code.
    fake::keys.push_back(0x1E61);
    EXPECT_EQ(keyboardInput.get().ch, 'a');
  }
}

TEST_F(Input, StandardInputFromAFile) {
  struct Case {
    std::string name;
    bool afterCarriageReturn;
    std::string bytes;
    uint16_t failure;
    std::vector<std::string> lines;
    uint16_t code;
  };
  // An LF right after a CR is dropped; any other LF ends a line but does not set the flag. So
  // three LFs after a CR give two empty lines: the first is dropped, the others each end one. The
  // end of the file completes an unfinished line before it is reported, while a read error
  // discards the partial line.
  const Case cases[] = {
      {"CR LF lines", true, "ab\r\ncd\r\n", 0, {"ab", "cd"}, 0},
      {"LF lines", true, "ab\ncd\n", 0, {"ab", "cd"}, 0},
      {"CR lines", true, "ab\rcd\r", 0, {"ab", "cd"}, 0},
      {"mixed line ends", true, "ab\ncd\r\nef\rgh\n", 0, {"ab", "cd", "ef", "gh"}, 0},
      {"last line without an end", true, "ab\r\ncd", 0, {"ab", "cd"}, 0},
      {"LF-only file without a last end", true, "ab\ncd", 0, {"ab", "cd"}, 0},
      {"LF first after a CR", true, "\nab\r\n", 0, {"ab"}, 0},
      {"LF first after another byte", false, "\nab\r", 0, {"", "ab"}, 0},
      {"CR CR LF", true, "ab\r\r\ncd", 0, {"ab", "", "cd"}, 0},
      {"one LF dropped per CR", true, "ab\r\n\ncd\r", 0, {"ab", "", "cd"}, 0},
      {"LF CR is two line ends", true, "ab\n\rcd\r\n", 0, {"ab", "", "cd"}, 0},
      {"empty lines", true, "\r\n\r\n", 0, {"", ""}, 0},
      {"empty LF lines", true, "\n\n\n", 0, {"", ""}, 0},
      {"read error", true, "ab\r\nc", 21, {"ab"}, 21},
      {"empty file", true, "", 0, {}, 0},
      {"a Ctrl-Z byte is a character", true, "a\x1a" "b\r\n\x1a", 0, {"a\x1a" "b", "\x1a"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::standardInputReads.clear();
    // Must come before the case's bytes are fed, or the priming read would take the first of them.
    primeCarriageReturn(c.afterCarriageReturn);
    fake::feedFile(c.bytes);
    if (c.failure) fake::feedFailure(c.failure);
    for (const std::string& line : c.lines) {
      LineResult r = heapLine();
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.line, line);
    }
    // One read past the expected lines shows that no extra line appears and fetches the final
    // code.
    LineResult last = heapLine();
    EXPECT_FALSE(last.ok);
    EXPECT_EQ(last.code, c.code);
  }
  // A failure carries no character.
  fake::feedFailure(9);
  InputResult r = getChar();
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(r.delivered);
  EXPECT_EQ(r.error, 9);
}

TEST_F(Input, StandardInputFromTheConsole) {
  fake::inputIsDevice = true;
  for (uint8_t c : std::string("ab\r\na\nb\rx\x04")) fake::consoleChars.push_back(c);
  // A console line ends only with a carriage return; Ctrl-D ends the input.
  EXPECT_EQ(heapLine().line, "ab");
  // Unlike in a file, the LF after the CR is kept and starts the next line.
  EXPECT_EQ(heapLine().line, "\na\nb");
  // The x before Ctrl-D is lost with its unfinished line.
  LineResult r = heapLine();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(fake::consoleChars.empty());
}

TEST_F(Input, KeyboardDeliversScanCodesOfExtendedKeys) {
  useKeyboardInput();
  EXPECT_EQ(getInputRoutine(), keyboardInput);
  // A key with a low byte of 0 takes two calls: 0x4800 gives 0, then 0x48. The others give their
  // low byte in one.
  fake::keys = {0x1E61, 0x4800, 0x3B00, 0x1C0D};
  const uint8_t expected[] = {'a', 0, 0x48, 0, 0x3B, 13};
  for (uint8_t e : expected) {
    InputResult r = getChar();
    EXPECT_TRUE(r.delivered);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.ch, e);
  }
  fake::keys = {0x1E61, 0x4800, 0x3B00, 0x3062, 0x1C0D};
  EXPECT_EQ(heapLine().line, "ab");
  EXPECT_TRUE(fake::keys.empty());
  // A key read clears the standard input's carriage-return flag.
  primeCarriageReturn(true);
  fake::keys = {0x1E61};
  keyboardInput.get();
  useStandardInput();
  EXPECT_EQ(getInputRoutine(), standardInput);
  // Were the flag still set, the LF would be dropped and the first line would be "x".
  fake::feedFile("\nx\r");
  EXPECT_EQ(heapLine().line, "");
  EXPECT_EQ(heapLine().line, "x");
}

// Each N makes a separate function, so routines can be told apart by comparison as well as by the
// character they deliver.
template <int N>
InputResult tagged() {
  InputResult r;
  r.ch = static_cast<uint8_t>('a' + N);
  r.delivered = true;
  return r;
}
template <int... N>
std::vector<InputRoutine> routines(std::integer_sequence<int, N...>) {
  return {InputRoutine{tagged<N>}...};
}

TEST_F(Input, StackHoldsSixteen) {
  std::vector<InputRoutine> r = routines(std::make_integer_sequence<int, 17>());
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(pushInputRoutine(r[i])) << i;
  // A refused push leaves the sixteenth routine current; it delivers 'a' + 15, which is 'p'.
  EXPECT_FALSE(pushInputRoutine(r[16]));
  EXPECT_EQ(getInputRoutine(), r[15]);
  EXPECT_EQ(getChar().ch, 'p');
  for (int i = 15; i >= 1; --i) {
    EXPECT_EQ(popInputRoutine(), r[i]);
    EXPECT_EQ(getInputRoutine(), r[i - 1]);
  }
  EXPECT_EQ(popInputRoutine(), r[0]);
  EXPECT_EQ(getInputRoutine(), standardInput);
  // Popping at the bottom returns the standard input and leaves it in place.
  EXPECT_EQ(popInputRoutine(), standardInput);
  EXPECT_EQ(getInputRoutine(), standardInput);
}

// Like a command file: the routine pops itself when its source runs out and ends the line.
std::string source;
InputResult selfPopping() {
  if (source.empty()) {
    popInputRoutine();
    // N is 13 - 97 = -84 here, so 'a' + N is the carriage return. It still reaches the readLine
    // call in progress, which ends its line before player is asked for anything.
    return tagged<'\r' - 'a'>();
  }
  InputResult r;
  r.ch = static_cast<uint8_t>(source[0]);
  r.delivered = true;
  source.erase(0, 1);
  return r;
}

TEST_F(Input, RoutinePopsItselfInsideACall) {
  setInputRoutine({player});
  play("zz\r");
  source = "xy";
  ASSERT_TRUE(pushInputRoutine({selfPopping}));
  EXPECT_EQ(heapLine().line, "xy");
  EXPECT_EQ(getInputRoutine().get, player);
  EXPECT_EQ(heapLine().line, "zz");
}

TEST_F(Input, OutputRoutinesReachThePlatform) {
  dosOutput.put('d');
  biosOutput.put('b');
  // Relies on the pops in SetUp having brought back the initial output routine.
  putChar('p');  // the initial routine is dosOutput
  EXPECT_EQ(fake::display, "dp");
  EXPECT_EQ(fake::terminal, "b");
}

}  // namespace

}  // namespace lib
