// I, C and X: VEXDB's routines in the library's input and output slots, over buffered file records.
#include "vexdb/commandfile.h"

#include <cstring>
#include <string>

#include "lib/file.h"
#include "lib/output.h"
#include "platform/program.h"

namespace vexdb {

namespace {

constexpr uint16_t nameLimit = 127;

// The module's state: the command file being read and the capture file being written.
struct CommandFiles {
  lib::FileRecord commandFile;
  lib::LineEnds commandFileLineEnds;
  lib::FileRecord captureFile;
  bool commandFileOn = false;
  bool captureOn = false;
  char fileName[nameLimit + 1] = {};     // the name taken from I or C, shared by both
  char captureName[nameLimit + 1] = {};  // the capture file's, for the message when output is lost
  bool captureLossSaid = false;
  bool commandFileEnded = false;  // since the shell last asked
  bool exitHookAdded = false;
};
CommandFiles files;

void errorMessage(uint16_t code) {
  lib::printMessage("DOS error code ");
  lib::putHexByte(static_cast<uint8_t>(code));
  lib::printMessage("h while attempting to open file.\r\n");
}

// The name: after spaces, up to the next space or the end. A name that does not fit the
// buffer is refused as a path that cannot be found, rather than cut into another file's name.
bool takeFileName(const char* text, uint16_t* code) {
  while (*text == ' ') ++text;
  uint16_t n = 0;
  for (; text[n] != 0 && text[n] != ' '; ++n) {
    if (n == nameLimit) {
      *code = platform::pathNotFound;
      return false;
    }
    files.fileName[n] = text[n];
  }
  files.fileName[n] = 0;
  return true;
}

// A command file that is being captured would read its own output back, and a capture onto the
// command file, or onto the file or pipe redirected standard input comes from, would feed it its
// own output: without end, until the disk is full. The same file under any name is refused as
// DOS refuses a file in use.
bool refusedAsCapture(uint16_t* code) {
  if (!files.captureOn || !lib::fileIsNamed(files.captureFile, files.fileName)) return false;
  *code = platform::accessDenied;
  return true;
}

bool refusedAsCommandFile(uint16_t* code) {
  if (!(files.commandFileOn && lib::fileIsNamed(files.commandFile, files.fileName)) &&
      !platform::feedsStandardInput(files.fileName))
    return false;
  *code = platform::accessDenied;
  return true;
}

// Output the capture file lost is said once per capture, on standard error: the screen shows
// the session as usual, and whoever reads the file later would not know it is cut short.
void captureIncomplete(uint16_t code) {
  if (files.captureLossSaid) return;
  files.captureLossSaid = true;
  std::string text = "capture file ";
  text += files.captureName;
  text += ": ";
  text += platform::fileErrorText(code);
  text += "; the capture is incomplete";
  platform::tellStandardError(text.c_str());
}

void endCommandFile() {
  lib::popInputRoutine();
  files.commandFileEnded = true;
  files.commandFileOn = false;
  lib::fileClose(files.commandFile);
}

// When the waiting bytes cannot be written (a full disk), the close fails and leaves the file
// open; they are lost either way, so the handle is let go without them rather than leaked.
void closeCaptureFile() {
  platform::removeSignalFlush(files.captureFile.handle);
  uint16_t code = 0;
  if (lib::fileClose(files.captureFile, &code)) return;
  captureIncomplete(code);
  if (files.captureFile.handle != 0) lib::fileDiscard(files.captureFile);
}

void endCapture() {
  if (!files.captureOn) return;
  files.captureOn = false;
  lib::popOutputRoutine();
  closeCaptureFile();  // a failed close is ignored: capture is off
}

// Every orderly exit (Q, end of input, break, SIGINT/SIGTERM/SIGHUP) writes out what was captured.
void addExitHookOnce() {
  if (!files.exitHookAdded) files.exitHookAdded = platform::addExitHook(closeCommandFiles);
}

lib::InputResult deliver(uint8_t c) {
  lib::InputResult r;
  r.ch = c;
  r.delivered = true;
  return r;
}

lib::InputResult commandFileGet() {
  for (;;) {
    lib::FileByte b = lib::fileGetByte(files.commandFile);
    if (!b.delivered) break;  // the end of the file, or a failed read: both end the file
    uint8_t c = b.byte;
    if (lib::takeLineEndByte(files.commandFileLineEnds, &c)) return deliver(c);
  }
  endCommandFile();
  return deliver(13);  // completes a last line without a line end
}

// A failed write loses output from the file but not from the screen: the session goes on.
void capturePut(uint8_t c) {
  uint16_t code = 0;
  if (!lib::filePutByte(files.captureFile, c, &code)) captureIncomplete(code);
  lib::biosOutput.put(c);
}

// The file takes the bytes before the screen shows them: a break while they are shown still
// leaves them in the file.
void captureWrite(const char* data, std::size_t length) {
  uint16_t code = 0;
  if (!lib::fileWrite(files.captureFile, reinterpret_cast<const uint8_t*>(data), length, &code))
    captureIncomplete(code);
  for (std::size_t i = 0; i < length; ++i) lib::biosOutput.put(static_cast<uint8_t>(data[i]));
}

}  // namespace

const lib::InputRoutine commandFileInput{commandFileGet};
const lib::OutputRoutine captureOutput{capturePut, captureWrite};

void inputCommand(const char* argumentText) {
  if (files.commandFileOn) return;  // a command file cannot start another one
  uint16_t code = 0;
  if (!takeFileName(argumentText, &code) || refusedAsCapture(&code) ||
      !lib::fileOpen(files.fileName, files.commandFile, lib::fileReadMode, &code)) {
    errorMessage(code);
    return;
  }
  if (!lib::pushInputRoutine(commandFileInput)) {
    lib::fileClose(files.commandFile);
    return;
  }
  files.commandFileOn = true;
  files.commandFileLineEnds = lib::LineEnds{};
  addExitHookOnce();
}

void captureCommand(const char* argumentText) {
  if (files.captureOn) return;
  uint16_t code = 0;
  if (!takeFileName(argumentText, &code) || refusedAsCommandFile(&code) ||
      !lib::fileCreate(files.fileName, files.captureFile, &code)) {
    errorMessage(code);
    return;
  }
  addExitHookOnce();
  if (!lib::pushOutputRoutine(captureOutput)) {
    lib::fileClose(files.captureFile);
    return;
  }
  files.captureOn = true;
  std::memcpy(files.captureName, files.fileName, sizeof files.captureName);
  files.captureLossSaid = false;
  // A signal that ends VEXDB where no exit hook runs still leaves what was captured in the file.
  lib::FileRecord& capture = files.captureFile;
  platform::addSignalFlush(capture.handle, capture.buffer, &capture.index, sizeof capture.buffer);
}

void endCaptureCommand() { endCapture(); }

bool takeCommandFileEnd() {
  const bool ended = files.commandFileEnded;
  files.commandFileEnded = false;
  return ended;
}

void closeCommandFiles() {
  endCapture();
  files.commandFileEnded = false;
  if (files.commandFileOn) {
    lib::popInputRoutine();
    files.commandFileOn = false;
    lib::fileClose(files.commandFile);
  }
}

bool commandFileActive() { return files.commandFileOn; }
bool captureActive() { return files.captureOn; }

}  // namespace vexdb
