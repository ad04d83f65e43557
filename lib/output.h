// Console output of the runtime library: one replaceable output routine through which every
// character flows, a stack of 16 saved routines, and message, number and formatted output on top.
//
// The output slot starts with dosOutput (standard output). VEXDB's capture pushes a file writer;
// popping an empty stack puts dosOutput back. Nothing here allocates or fails.
//
// A routine is a small record: `put` takes one character, and `putBlock`, where the routine has
// one, a run of them in one call (the same bytes in the same order as put of each). A routine
// of a put alone is written as {put}. The library never tells routines apart; a test may compare
// two with ==.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lib {

struct OutputRoutine {
  void (*put)(uint8_t c) = nullptr;
  void (*putBlock)(const char* data, std::size_t length) = nullptr;  // nullptr: put of each
  bool operator==(const OutputRoutine&) const = default;
};

extern const OutputRoutine dosOutput;   // standard output (may be redirected)
extern const OutputRoutine biosOutput;  // the screen, whatever the redirection

void putChar(uint8_t c);
void setOutputRoutine(OutputRoutine routine);
OutputRoutine getOutputRoutine();
bool pushOutputRoutine(OutputRoutine routine);  // false (nothing changed) when 16 are saved
OutputRoutine popOutputRoutine();               // returns the routine that was current

// `length` bytes through the output routine, as that many putChar calls would send them; to a
// routine with a putBlock in one call.
void putBlock(const char* data, std::size_t length);

// While one lives, when the routine in the slot as it began has a putBlock (otherwise it does
// nothing), what is put out gathers in it and goes to that putBlock in pieces: the same bytes,
// in fewer calls. For output that waits for nothing and leaves the slot alone, such as a register
// display: gathered bytes reach the routine only as a piece fills and at the end.
class GatheredOutput {
 public:
  GatheredOutput();
  ~GatheredOutput();
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;

  // output.cpp's: the bytes not yet sent, and the routine in the slot as it began.
  char data[256];
  std::size_t length = 0;
  OutputRoutine target;

 private:
  bool outer_;
};

void putNewline();                 // CR LF
void putText(const char* text);
void printMessage(const char* text);  // verbatim, no escapes or conversions
void putHexByte(uint8_t value);
void putHexWord(uint16_t value);
void putDec(int16_t value);
void putUDec(uint16_t value);
void putDec32(int32_t value);
void putUDec32(uint32_t value);
void putDecField(int16_t value, uint16_t width);
void putUDecField(uint16_t value, uint16_t width);

uint16_t decWidth(int16_t value);
uint16_t uDecWidth(uint16_t value);
uint16_t dec32Width(int32_t value);
uint16_t uDec32Width(uint32_t value);

// Formatted print. The format text has its own escapes (\n \r \l \t \b \f \0xHH) and conversions
// (%[-][\fill][width][^]letter: d i u x h c s ld li lu lx). Each value-taking conversion takes the
// next reference: a pointer to the variable that holds the value (with ^, to a variable holding
// the value's address). Values are read when the conversion is printed.
//   printFormatted("%x (%2d): %h", &word, &count, &byte);
void printFormattedRefs(const char* format, const void* const* refs, std::size_t count);

template <typename... T>
void printFormatted(const char* format, const T*... refs) {
  const void* list[] = {static_cast<const void*>(refs)..., nullptr};
  printFormattedRefs(format, list, sizeof...(T));
}

}  // namespace lib
