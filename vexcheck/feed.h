// A submission's text as the runtime library's input, and the library's output kept from the
// display, for as long as a TextInput or an OutputTap lives (one of each at a time).
//
//   TextInput input(text, TextInput::CommandFile, forgetLastCommand);
//   OutputTap tap(nullptr, nullptr);   // every putChar is now thrown away
//   runShell(shell);                   // reads `text` as VEXDB's I command would
//
// A command file ends as VEXDB's I command ends one: its line ends as VEXDB reads them, then
// `atEnd` is called and one more carriage return is delivered, then the input ends. The
// standard input form ends as a redirected standard input does: a last line without a line end
// is completed, and the input ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexcheck {

class TextInput {
 public:
  enum Ending : uint8_t { CommandFile, StandardInput };
  TextInput(const std::string& text, Ending ending, void (*atEnd)() = nullptr);
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // The line ends delivered so far: while a command runs, the number of its line.
  static unsigned linesEnded();
  // The bytes of the text read so far.
  static std::size_t consumed();
};

// Output taken line by line: `onLine` sees each line without its CR LF (at most `lineLimit`
// characters of it); with no handler the output is thrown away.
class OutputTap {
 public:
  using LineHandler = void (*)(const char* line, std::size_t length, void* context);
  OutputTap(LineHandler onLine, void* context);
  ~OutputTap();
  OutputTap(const OutputTap&) = delete;
  OutputTap& operator=(const OutputTap&) = delete;

  static constexpr std::size_t lineLimit = 200;
};

}  // namespace vexcheck
