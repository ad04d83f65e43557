/*
 * Feeds a text in memory to the runtime library as its input and gathers the library's output into
 * lines for a callback. Constructors fill file-wide state and push a plain function, which finds
 * its data there because it is given no object; destructors pop it. Carriage returns are counted
 * as they go out, so an output callback can tell which input line is being handled.
 */
#include "vexcheck/feed.h"

#include "lib/input.h"
#include "lib/output.h"

namespace vexcheck {

namespace {

// The text being read and where; one TextInput lives at a time.
struct Feed {
  const std::string* text = nullptr;
  std::size_t next = 0;
  TextInput::Ending ending = TextInput::CommandFile;
  void (*atEnd)() = nullptr;
  lib::LineEnds lineEnds;
  bool ended = false;
  unsigned linesEnded = 0;
};
Feed feed;

lib::InputResult deliver(uint8_t c) {
  if (c == 13) ++feed.linesEnded;
  return lib::InputResult{c, true, false, 0};
}

lib::InputResult feedInput() {
  while (feed.next < feed.text->size()) {
    uint8_t c = static_cast<uint8_t>((*feed.text)[feed.next++]);
    if (lib::takeLineEndByte(feed.lineEnds, &c)) return deliver(c);
  }
  // Runs once: `ended` is set before anything is delivered, so the next read falls through to the
  // no-input result below.
  if (!feed.ended) {
    feed.ended = true;
    if (feed.ending == TextInput::CommandFile) {
      if (feed.atEnd != nullptr) feed.atEnd();
      return deliver(13);
    }
    if (feed.lineEnds.lineOpen) return deliver(13);
  }
  return lib::InputResult{0, false, false, 0};
}

// The line being put out; one OutputTap lives at a time.
struct Tap {
  OutputTap::LineHandler onLine = nullptr;
  void* context = nullptr;
  char line[OutputTap::lineLimit];
  std::size_t length = 0;
};
Tap tap;

void tapOutput(uint8_t c) {
  if (tap.onLine == nullptr) return;
  if (c == 10) {
    tap.onLine(tap.line, tap.length, tap.context);
    tap.length = 0;
  } else if (c != 13) {
    // Characters past the buffer are dropped; the line feed still hands over the first 200.
    if (tap.length < sizeof tap.line) tap.line[tap.length++] = static_cast<char>(c);
  }
}

}  // namespace

TextInput::TextInput(const std::string& text, Ending ending, void (*atEnd)()) {
  feed = Feed{};
  // Only the address is kept, so the string must outlive this object.
  feed.text = &text;
  feed.ending = ending;
  feed.atEnd = atEnd;
  lib::pushInputRoutine(lib::InputRoutine{feedInput, nullptr, nullptr});
}

TextInput::~TextInput() {
  lib::popInputRoutine();
  // Zeroes the counters too: read linesEnded() and consumed() before this point.
  feed = Feed{};
}

unsigned TextInput::linesEnded() { return feed.linesEnded; }

std::size_t TextInput::consumed() { return feed.next; }

OutputTap::OutputTap(LineHandler onLine, void* context) {
  tap.onLine = onLine;
  tap.context = context;
  tap.length = 0;
  lib::pushOutputRoutine(lib::OutputRoutine{tapOutput, nullptr});
}

OutputTap::~OutputTap() {
  lib::popOutputRoutine();
  tap.onLine = nullptr;
  tap.context = nullptr;
}

}  // namespace vexcheck
