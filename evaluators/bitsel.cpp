// BITSEL: evaluates a boolean function of the four inputs d, c, b, a given by its function number,
// the 16-bit number whose bit n is the function's value for the input combination
// n = 8d + 4c + 2b + a. The user types the function number in hexadecimal and the four inputs in
// decimal; the program prints the value and echoes what it used, until the function number is 0.
//
// A stand-alone program on the C formatted I/O alone, besides the package's --help and --version
// answers. Output lines end in CR LF, as text-mode output writes them. A line with a word that is
// not a number, or longer than any answer, is thrown away with a message and the question is
// asked again; end of input ends the program with status 0 (1 when its output could not be
// written).
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/about.h"

namespace {

const char* const helpText =
    "Usage: bitsel\n"
    "Evaluates a boolean function of the four inputs D, C, B and A given by its\n"
    "function number: a 16-bit hexadecimal number whose bit n is the function's\n"
    "value for n = 8D + 4C + 2B + A. Type the function number, then the four inputs\n"
    "D C B A (0 or 1, in decimal) on one line or several; BITSEL prints the value\n"
    "and the inputs it used, and asks again. The function number 0 ends it, as does\n"
    "the end of the input. A line longer than 254 characters, which no answer needs,\n"
    "is thrown away and the question asked again. Any other argument is ignored.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0, or 1 when standard output could not be written. See bitsel(1).\n";

// Bit 8d + 4c + 2b + a of the function number. The shift amount is computed in 8 bits and the
// number is shifted right arithmetically, so an amount of 16 or more (inputs other than 0 and 1)
// leaves only copies of the sign bit: the result is then bit 15.
int16_t generic(int16_t function, int16_t a, int16_t b, int16_t c, int16_t d) {
  auto amount = static_cast<uint8_t>(8 * d + 4 * c + 2 * b + a);
  if (amount > 15) amount = 15;
  return static_cast<int16_t>((function >> amount) & 1);
}

enum class Read { Ok, NotANumber, End };

// Standard input is read a line at a time into a buffer of its own, and the numbers are taken
// from it as scanf would take them from the stream: after white space, which may run over lines,
// up to the first character that does not belong to the number. No answer needs more than
// lineLimit characters, so a longer line is thrown away whole, unread (a conversion of the
// stream itself would gather its digits without bound), and the question is asked again.
constexpr size_t lineLimit = 254;

struct InputLine {
  char text[lineLimit + 2] = {};  // the characters and the line feed, then a terminator
  size_t length = 0;
  size_t next = 0;  // the first character not yet taken
};
InputLine line;

enum class Fill { Line, TooLong, End };

// The next line into the buffer; its last line may lack the line feed.
Fill fillLine() {
  line.length = 0;
  line.next = 0;
  int c = std::getchar();
  if (c == EOF) return Fill::End;
  for (; c != EOF; c = std::getchar()) {
    if (c == '\n') {
      line.text[line.length++] = '\n';
      break;
    }
    if (line.length == lineLimit) {
      while (c != EOF && c != '\n') c = std::getchar();
      line.length = 0;
      return Fill::TooLong;
    }
    line.text[line.length++] = static_cast<char>(c);
  }
  line.text[line.length] = 0;
  return Fill::Line;
}

// Skips white space, taking further lines as needed; Ok when a character other than white space
// is next, else End or (a line too long) NotANumber.
Read skipSpace() {
  for (;;) {
    while (line.next < line.length && std::isspace(static_cast<unsigned char>(line.text[line.next])))
      ++line.next;
    if (line.next < line.length) return Read::Ok;
    switch (fillLine()) {
      case Fill::Line: break;
      case Fill::TooLong: return Read::NotANumber;
      case Fill::End: return Read::End;
    }
  }
}

// Throws away the rest of the line on which a conversion refused a value, so that the answer is
// typed again from the start and no leftover value is taken for it.
void skipLine() { line.next = line.length; }

// One number of the scanf conversion `format` (which ends in %n) from the next word: Ok with the
// characters it took consumed; NotANumber (and the line thrown away) when the word does not start
// with one, or when the line was too long; End at the end of the input. With signEndsInput, a
// sign that is the last character of the input is the end too: reading for the digit after it,
// scanf met the end of the input. (A zero byte only ends the text for sscanf: it is no number.)
template <typename Value>
Read readNumber(const char* format, Value& value, bool signEndsInput) {
  Read r = skipSpace();
  if (r != Read::Ok) return r;
  int taken = 0;
  const char* word = line.text + line.next;
  if (std::sscanf(word, format, &value, &taken) == 1) {
    line.next += static_cast<size_t>(taken);
    return Read::Ok;
  }
  const bool lastCharacter = line.next + 1 == line.length && line.text[line.next] != '\n';
  if (signEndsInput && lastCharacter && (*word == '+' || *word == '-') && std::feof(stdin)) {
    return Read::End;
  }
  skipLine();
  return Read::NotANumber;
}

Read readFunctionNumber(int16_t& function) {
  // Read wide and keep the low 16 bits, as a 16-bit conversion accumulates them.
  unsigned long value = 0;
  Read r = readNumber("%lx%n", value, false);
  if (r == Read::Ok) function = static_cast<int16_t>(value);
  return r;
}

Read readInputs(int16_t& d, int16_t& c, int16_t& b, int16_t& a) {
  long values[4] = {};
  for (long& value : values) {
    // A failed conversion that met the end of the input ends it here, as the four conversions
    // of one scanf call did.
    Read r = readNumber("%ld%n", value, true);
    if (r != Read::Ok) return r;
  }
  d = static_cast<int16_t>(values[0]);
  c = static_cast<int16_t>(values[1]);
  b = static_cast<int16_t>(values[2]);
  a = static_cast<int16_t>(values[3]);
  return Read::Ok;
}

void prompt(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

// The prompt was left open on its line; end it so that the shell's prompt starts afresh.
int endOfInput() {
  std::fputs("\r\n", stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::answerAboutOptions(argc, argv, "bitsel", helpText);
  platform::checkStandardOutputAtExit("bitsel");
  int16_t function = 0;
  int16_t a = 0, b = 0, c = 0, d = 0;
  for (;;) {
    prompt("Enter function value (hex): ");
    Read r = readFunctionNumber(function);
    if (r == Read::End) return endOfInput();
    if (r == Read::NotANumber) {
      std::fputs("Not a hexadecimal number; try again.\r\n", stdout);
      continue;
    }
    if (function == 0) return 0;

    for (;;) {
      prompt("Enter values for d, c, b, & a: ");
      r = readInputs(d, c, b, a);
      if (r != Read::NotANumber) break;
      std::fputs("Not a decimal number; type the four values again.\r\n", stdout);
    }
    if (r == Read::End) return endOfInput();

    std::printf("The result is %d\r\n", generic(function, a, b, c, d));
    std::printf("Func = %x, A=%d, B=%d, C=%d, D=%d\r\n",
                static_cast<unsigned>(static_cast<uint16_t>(function)), a, b, c, d);
  }
}
