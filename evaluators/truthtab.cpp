// TRUTHTAB: evaluates a boolean function of the four inputs D, C, B, A given by its function
// number, by unpacking the number into a 16-entry truth table and looking the answer up there.
// The function number is read one hexadecimal digit at a time; a function whose table is all
// zeros ends the program.
//
// A stand-alone program on line-buffered console text I/O alone, besides the package's --help and
// --version answers. Output lines end in CR LF. Text that is not a 16-bit integer where the
// inputs are read stops the program with an input error (status 1); inputs that give no table
// entry are reported and asked again; end of input ends the program with status 0.
#include <cstdint>
#include <iostream>
#include <limits>

#include "platform/about.h"

namespace {

const char* const helpText =
    "Usage: truthtab\n"
    "Evaluates a boolean function of the four inputs D, C, B and A given by its\n"
    "function number, by unpacking the number into a 16-entry truth table: entry n\n"
    "is the function's value for n = 8D + 4C + 2B + A. Type the function number in\n"
    "hexadecimal, then the four inputs D C B A (0 or 1) on one line or several;\n"
    "TRUTHTAB prints the entry and asks again. A function whose bits are all 0 (a\n"
    "line of zeros, an empty line, a line without a hexadecimal digit) ends it, as\n"
    "does the end of the input. Any other argument is ignored.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 normal end, 1 inputs that are no 16-bit integers or output that\n"
    "could not be written.\n"
    "See truthtab(1).\n";

constexpr int tableSize = 16;

// Entry n holds the function's value for the input combination n = 8D + 4C + 2B + A. New bits
// enter at entry 0 and push the older ones up.
struct TruthTable {
  int16_t entry[tableSize] = {};

  void shiftIn(int16_t bit) {
    for (int n = tableSize - 1; n > 0; --n) entry[n] = entry[n - 1];
    entry[0] = bit;
  }
  int count() const {
    int sum = 0;
    for (int16_t e : entry) sum += e;
    return sum;
  }
};

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the rest of the input line (its line end stays unread) and returns the count of ones.
// Each digit enters the table as four bits, most significant first; any other character writes a
// bell and a backspace. The CR of a CR LF line end (or of a last line ending in CR) is part of
// the line end, not a character of the line.
int readFunctionNumber(TruthTable& table) {
  table = TruthTable{};
  for (;;) {
    int next = std::cin.peek();
    if (next == std::char_traits<char>::eof() || next == '\n') break;
    char c = static_cast<char>(std::cin.get());
    if (c == '\r') {
      next = std::cin.peek();
      if (next == std::char_traits<char>::eof() || next == '\n') break;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    int value = hexDigitValue(c);
    if (value < 0) {
      std::cout << "\a\b";
      continue;
    }
    for (int bit = 3; bit >= 0; --bit) table.shiftIn(static_cast<int16_t>((value >> bit) & 1));
  }
  return table.count();
}

// The prompt was left open on its line; end it so that the shell's prompt starts afresh.
int endOfInput() {
  std::cout << "\r\n" << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::answerAboutOptions(argc, argv, "truthtab", helpText);
  platform::checkStandardOutputAtExit("truthtab");
  TruthTable table;
  int16_t d = 0, c = 0, b = 0, a = 0;
  for (;;) {
    std::cout << "Enter function number (hexadecimal): ";
    if (readFunctionNumber(table) == 0) {
      if (std::cin.eof()) return endOfInput();
      return 0;
    }

    int index = 0;
    for (;;) {
      std::cout << "Enter values for D, C, B, & A (0/1):";
      std::cin >> d >> c >> b >> a;
      if (std::cin.fail()) {
        if (std::cin.eof()) return endOfInput();
        std::cout << std::flush;
        std::cerr << "Input error: not a 16-bit integer\r\n";
        return 1;
      }
      std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      index = 8 * d + 4 * c + 2 * b + a;
      if (index >= 0 && index < tableSize) break;
      std::cout << "These values select no entry of the table; type 0 or 1 for each.\r\n";
    }
    std::cout << "The result is " << table.entry[index] << "\r\n";
  }
}
