// Console input: the input slot and stack, the standard input and keyboard routines, and edited
// line input.
#include "lib/input.h"

#include "lib/heap.h"
#include "lib/lineedit.h"
#include "lib/output.h"
#include "platform/console.h"

namespace lib {

namespace {

constexpr int stackLimit = 16;

InputResult standardGet();
InputResult standardKey(uint8_t* scan);
bool standardIsTerminal() { return platform::standardInputIsDevice(); }
InputResult keyboardGet();
InputResult keyboardKey(uint8_t* scan);

}  // namespace

constexpr InputRoutine standardInput{standardGet, standardKey, standardIsTerminal};
constexpr InputRoutine keyboardInput{keyboardGet, keyboardKey};

namespace {

// The module's state: the input slot with its saved routines, and what the routines keep.
struct Input {
  InputRoutine current = standardInput;
  InputRoutine saved[stackLimit] = {};
  int depth = 0;
  // The line ends of a redirected standard input.
  LineEnds standardLineEnds;
  // The keyboard's last key. A character code of 0 means its scan code is still to be delivered.
  uint8_t keyChar = 0xFF;
  uint8_t keyScan = 0;
};
Input input;

InputResult delivered(uint8_t c) {
  InputResult r;
  r.ch = c;
  r.delivered = true;
  return r;
}

InputResult endOfInput() { return InputResult{}; }

InputResult failure(uint16_t error) {
  InputResult r;
  r.failed = true;
  r.error = error;
  return r;
}

// The line editor shared by readLine and readLineInto. false with *code on end or failure.
bool editLine(char* buffer, uint16_t* code, uint16_t* length) {
  if (lineEditorActive()) return editKeyboardLine(buffer, length, code);
  int count = 0;
  for (;;) {
    InputResult in = getChar();
    if (in.failed || !in.delivered) {
      *code = in.failed ? in.error : 0;
      return false;
    }
    uint8_t c = in.ch;
    switch (c) {
      case 0:
        getChar();  // the second byte of an extended key
        break;
      case 8:
        if (count > 0) {
          --count;
          putChar(8);
        }
        break;
      case 27:
        for (; count > 0; --count) putChar(8);
        break;
      case 13:
        putChar(13);
        putChar(10);
        buffer[count] = 0;
        *length = static_cast<uint16_t>(count);
        return true;
      default:
        buffer[count++] = static_cast<char>(c);
        putChar(c);
        if (count == lineLimit + 1) {
          putChar(7);
          count = lineLimit;
        }
    }
  }
}

InputResult standardGet() {
  if (platform::standardInputIsDevice()) {
    uint8_t c = platform::readConsoleChar();
    if (c == 4) return endOfInput();  // Ctrl-D
    return delivered(c);
  }
  for (;;) {
    platform::ByteRead r = platform::readStandardInputByte();
    if (r.kind == platform::ByteRead::Failure) return failure(r.error);
    if (r.kind == platform::ByteRead::End) {
      // A last line without a line end is still a line.
      if (!input.standardLineEnds.lineOpen) return endOfInput();
      input.standardLineEnds.lineOpen = false;
      return delivered(13);
    }
    uint8_t c = r.byte;
    if (takeLineEndByte(input.standardLineEnds, &c)) return delivered(c);
  }
}

// At the terminal one key press whole; otherwise one byte, as getChar reads it.
InputResult standardKey(uint8_t* scan) {
  if (!platform::standardInputIsDevice()) return standardGet();
  const uint16_t key = platform::readConsoleKey();
  const uint8_t c = static_cast<uint8_t>(key & 0xFF);
  if (c == 4) return endOfInput();  // Ctrl-D
  if (c == 0 && scan != nullptr) *scan = static_cast<uint8_t>(key >> 8);
  return delivered(c);
}

InputResult keyboardGet() {
  input.standardLineEnds.afterCarriageReturn = false;
  if (input.keyChar == 0) {
    input.keyChar = 0xFF;  // the next call reads a new key
    return delivered(input.keyScan);
  }
  uint16_t key = platform::readKey();
  input.keyChar = static_cast<uint8_t>(key);
  input.keyScan = static_cast<uint8_t>(key >> 8);
  return delivered(input.keyChar);
}

InputResult keyboardKey(uint8_t* scan) {
  InputResult r = keyboardGet();
  if (r.delivered && r.ch == 0) {
    const InputResult second = keyboardGet();
    if (scan != nullptr) *scan = second.ch;
  }
  return r;
}

}  // namespace

bool takeLineEndByte(LineEnds& state, uint8_t* byte) {
  const bool wasAfterCarriageReturn = state.afterCarriageReturn;
  state.afterCarriageReturn = *byte == 13;
  if (*byte == 10) {
    if (wasAfterCarriageReturn) return false;
    *byte = 13;
  }
  state.lineOpen = *byte != 13;
  return true;
}

InputResult getChar() { return input.current.get(); }

InputResult getKey(uint8_t* scan) {
  if (scan != nullptr) *scan = 0;
  const InputRoutine routine = input.current;
  return routine.getKey != nullptr ? routine.getKey(scan) : routine.get();
}

bool inputIsTerminal() {
  return input.current.isTerminal != nullptr && input.current.isTerminal();
}

void setInputRoutine(InputRoutine routine) { input.current = routine; }
InputRoutine getInputRoutine() { return input.current; }

bool pushInputRoutine(InputRoutine routine) {
  if (input.depth == stackLimit) return false;
  input.saved[input.depth++] = input.current;
  input.current = routine;
  return true;
}

InputRoutine popInputRoutine() {
  InputRoutine was = input.current;
  input.current = input.depth > 0 ? input.saved[--input.depth] : standardInput;
  return was;
}

void useStandardInput() { input.current = standardInput; }
void useKeyboardInput() { input.current = keyboardInput; }

char* readLine(uint16_t* code) {
  uint16_t dummy;
  if (code == nullptr) code = &dummy;
  char* block = static_cast<char*>(heapAlloc(lineBufferSize));
  if (block == nullptr) {
    *code = 1;
    return nullptr;
  }
  uint16_t length = 0;
  if (!editLine(block, code, &length)) {
    heapFree(block);
    return nullptr;
  }
  // Shrinking never moves the block, and never fails.
  return static_cast<char*>(heapResize(block, static_cast<uint16_t>(length + 1)));
}

bool readLineInto(char* buffer, uint16_t* code) {
  uint16_t dummy;
  uint16_t length = 0;
  return editLine(buffer, code ? code : &dummy, &length);
}

}  // namespace lib
