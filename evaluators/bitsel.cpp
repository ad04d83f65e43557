// BITSEL: evaluates a boolean function of the four inputs d, c, b, a given by its function number,
// the 16-bit number whose bit n is the function's value for the input combination
// n = 8d + 4c + 2b + a. The user types the function number in hexadecimal and the four inputs in
// decimal; the program prints the value and echoes what it used, until the function number is 0.
//
// A stand-alone program on the C formatted I/O alone, besides the package's --help and --version
// answers. Output lines end in CR LF, as text-mode output writes them. A line with a word that is
// not a number is thrown away with a message and the question is asked again; end of input ends
// the program with status 0.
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
    "the end of the input. Any other argument is ignored.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0. See bitsel(1).\n";

// Bit 8d + 4c + 2b + a of the function number. The shift amount is computed in 8 bits and the
// number is shifted right arithmetically, so an amount of 16 or more (inputs other than 0 and 1)
// leaves only copies of the sign bit: the result is then bit 15.
int16_t generic(int16_t function, int16_t a, int16_t b, int16_t c, int16_t d) {
  auto amount = static_cast<uint8_t>(8 * d + 4 * c + 2 * b + a);
  if (amount > 15) amount = 15;
  return static_cast<int16_t>((function >> amount) & 1);
}

enum class Read { Ok, NotANumber, End };

// Throws away the rest of the line on which a conversion refused a value (the conversion may
// have taken a sign or a prefix of it already), line end included, so that the answer is typed
// again from the start and no leftover value is taken for it.
void skipLine() {
  int c = std::getchar();
  while (c != EOF && c != '\n') c = std::getchar();
}

Read readFunctionNumber(int16_t& function) {
  // Read wide and keep the low 16 bits, as a 16-bit conversion accumulates them.
  unsigned long value = 0;
  int got = std::scanf("%lx", &value);
  if (got == 1) {
    function = static_cast<int16_t>(value);
    return Read::Ok;
  }
  if (got == EOF) return Read::End;
  skipLine();
  return Read::NotANumber;
}

Read readInputs(int16_t& d, int16_t& c, int16_t& b, int16_t& a) {
  long values[4] = {};
  int got = std::scanf("%ld%ld%ld%ld", &values[0], &values[1], &values[2], &values[3]);
  if (got == 4) {
    d = static_cast<int16_t>(values[0]);
    c = static_cast<int16_t>(values[1]);
    b = static_cast<int16_t>(values[2]);
    a = static_cast<int16_t>(values[3]);
    return Read::Ok;
  }
  if (got == EOF || std::feof(stdin) || std::ferror(stdin)) return Read::End;
  skipLine();
  return Read::NotANumber;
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
