/*
 * Answers console, keyboard and state-file calls from global queues and strings that a test fills
 * beforehand and inspects afterwards. Reads take from the front of a queue, output is appended to
 * a string, and the state file is one string kept in memory. None of these functions resets that
 * state, so a test has to set up what it relies on.
 */
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/program.h"
#include "platform/statefiles.h"

namespace fake {

bool inputIsDevice = false;
std::deque<platform::ByteRead> standardInputReads;
std::deque<uint8_t> consoleChars;
std::deque<uint16_t> consoleKeys;
bool haveTerminal = false;
int column = 0, width = 0;
platform::StateFileBound stateBound{0, 0};
std::string stateFiles;
bool stateWritable = true;
unsigned resumes = 0;
size_t displayAtResume = 0;
std::deque<uint16_t> keys;
std::string display;
std::string terminal;
std::string tail = "\r";

void feedFile(const std::string& bytes) {
  for (char c : bytes) {
    standardInputReads.push_back({platform::ByteRead::Byte, static_cast<uint8_t>(c), 0});
  }
}

void feedFailure(uint16_t error) {
  // The failure takes its place in the queue: bytes fed earlier are read first, and bytes fed
  // later still follow it.
  standardInputReads.push_back({platform::ByteRead::Failure, 0, error});
}

}  // namespace fake

namespace platform {

void displayPut(uint8_t c) { fake::display.push_back(static_cast<char>(c)); }
void displayWrite(const uint8_t* data, std::size_t length) {
  fake::display.append(reinterpret_cast<const char*>(data), length);
}
void terminalPut(uint8_t c) { fake::terminal.push_back(static_cast<char>(c)); }
bool standardInputIsDevice() { return fake::inputIsDevice; }

ByteRead readStandardInputByte() {
  if (fake::standardInputReads.empty()) return {ByteRead::End, 0, 0};
  ByteRead r = fake::standardInputReads.front();
  fake::standardInputReads.pop_front();
  return r;
}

uint16_t readConsoleKey() {
  // The characters serve only once the key queue is empty, and each is returned with a zero high
  // byte.
  if (fake::consoleKeys.empty()) {
    EXPECT_FALSE(fake::consoleChars.empty()) << "a key was read that the test did not play";
    // EXPECT_FALSE records the failure but does not return, and front() on an empty deque is
    // undefined, so a fixed key goes back instead.
    if (fake::consoleChars.empty()) return 0x2004;
    uint8_t c = fake::consoleChars.front();
    fake::consoleChars.pop_front();
    return c;
  }
  uint16_t k = fake::consoleKeys.front();
  fake::consoleKeys.pop_front();
  if (k == fake::resumeKey) {
    // A stop and fg while the key was awaited: the shell left the cursor on a fresh row.
    ++fake::resumes;
    fake::column = 0;
    fake::displayAtResume = fake::display.size();
    // The marker itself is never returned. Several in a row each count as a resume.
    return readConsoleKey();
  }
  return k;
}

bool haveTerminal() { return fake::haveTerminal; }

unsigned terminalResumes() { return fake::resumes; }
void editingRow(bool) {}

bool displayPosition(int& column, int& width) {
  if (fake::width == 0) return false;
  column = fake::column;
  width = fake::width;
  return true;
}

// The file's kept part, as the platform reads it: its last bound.lines lines.
bool readStateFile(const char*, std::string& text, StateFileBound bound) {
  fake::stateBound = bound;
  std::vector<std::string> lines;
  for (size_t at = 0; at < fake::stateFiles.size();) {
    size_t end = fake::stateFiles.find('\n', at);
    // The newline stays with its line, and a last line without one still counts: "a\nb" gives
    // "a\n" and "b".
    end = end == std::string::npos ? fake::stateFiles.size() : end + 1;
    lines.push_back(fake::stateFiles.substr(at, end - at));
    at = end;
  }
  text.clear();
  // Comparing first keeps the unsigned subtraction from wrapping. With 5 lines and a bound of 2 it
  // starts at index 3; with 1 line it starts at 0.
  for (size_t i = lines.size() > bound.lines ? lines.size() - bound.lines : 0; i < lines.size(); ++i)
    text += lines[i];
  return !text.empty();
}
bool appendStateFile(const char*, const char* data, size_t length, StateFileBound bound) {
  // Recorded before the writable check, so a refused append shows its bound too.
  fake::stateBound = bound;
  if (!fake::stateWritable) return false;
  fake::stateFiles.append(data, length);
  return true;
}

uint8_t readConsoleChar() {
  if (fake::consoleChars.empty()) return 4;
  uint8_t c = fake::consoleChars.front();
  fake::consoleChars.pop_front();
  return c;
}

uint16_t readKey() {
  EXPECT_FALSE(fake::keys.empty()) << "a key was read that the test did not play";
  if (fake::keys.empty()) return 0x011B;
  uint16_t k = fake::keys.front();
  fake::keys.pop_front();
  return k;
}

const char* commandTail() { return fake::tail.c_str(); }

}  // namespace platform
