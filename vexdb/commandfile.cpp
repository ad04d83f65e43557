// I, C and X: VEXDB's routines in the library's input and output slots, over buffered file records.
#include "vexdb/commandfile.h"

#include "lib/file.h"
#include "lib/output.h"
#include "platform/program.h"
#include "vexdb/shell.h"

namespace {

constexpr uint16_t nameLimit = 127;
constexpr uint16_t dosPathNotFound = 3;

FileRecord commandFile;
LineEnds commandFileLineEnds;
FileRecord captureFile;
bool commandFileOn = false;
bool captureOn = false;
char fileName[nameLimit + 1];
Shell* commandFileShell = nullptr;  // whose lastCommand the end of the command file clears
bool exitHookAdded = false;

void errorMessage(uint16_t code) {
  printMessage("DOS error code ");
  putHexByte(static_cast<uint8_t>(code));
  printMessage("h while attempting to open file.\r\n");
}

// The name: after spaces, up to the next space or the end. A name that does not fit the
// buffer is refused as a path that cannot be found, rather than cut into another file's name.
bool takeFileName(const char* text, uint16_t* code) {
  while (*text == ' ') ++text;
  uint16_t n = 0;
  for (; text[n] != 0 && text[n] != ' '; ++n) {
    if (n == nameLimit) {
      *code = dosPathNotFound;
      return false;
    }
    fileName[n] = text[n];
  }
  fileName[n] = 0;
  return true;
}

void endCommandFile() {
  popInputRoutine();
  if (commandFileShell != nullptr) commandFileShell->lastCommand = 0;
  commandFileOn = false;
  fileClose(commandFile);
}

// When the waiting bytes cannot be written (a full disk), the close fails and leaves the file
// open; they are lost either way, so the handle is let go without them rather than leaked.
void closeCaptureFile() {
  if (fileClose(captureFile) || captureFile.handle == 0) return;
  captureFile.mode = 0;
  fileClose(captureFile);
}

void endCapture() {
  if (!captureOn) return;
  captureOn = false;
  popOutputRoutine();
  closeCaptureFile();  // a failed close is ignored: capture is off
}

// Every orderly exit (Q, end of input, break, SIGINT/SIGTERM/SIGHUP) writes out what was captured.
void addExitHookOnce() {
  if (!exitHookAdded) exitHookAdded = platform::addExitHook(closeCommandFiles);
}

InputResult deliver(uint8_t c) {
  InputResult r;
  r.ch = c;
  r.delivered = true;
  return r;
}

}  // namespace

InputResult commandFileInput() {
  for (;;) {
    FileByte b = fileGetByte(commandFile);
    if (!b.delivered) break;  // the end of the file, or a failed read: both end the file
    uint8_t c = b.byte;
    if (takeLineEndByte(commandFileLineEnds, &c)) return deliver(c);
  }
  endCommandFile();
  return deliver(13);  // completes a last line without a line end
}

void captureOutput(uint8_t c) {
  filePutByte(captureFile, c);  // a failed write is ignored; the screen still shows the output
  biosOutput(c);
}

void inputCommand(Shell& shell, const char* argumentText) {
  if (commandFileOn) return;  // a command file cannot start another one
  uint16_t code = 0;
  if (!takeFileName(argumentText, &code) || !fileOpen(fileName, commandFile, 0, &code)) {
    errorMessage(code);
    return;
  }
  if (!pushInputRoutine(commandFileInput)) {
    fileClose(commandFile);
    return;
  }
  commandFileOn = true;
  commandFileLineEnds = LineEnds{};
  commandFileShell = &shell;
  addExitHookOnce();
}

void captureCommand(Shell&, const char* argumentText) {
  if (captureOn) return;
  uint16_t code = 0;
  if (!takeFileName(argumentText, &code) || !fileCreate(fileName, captureFile, &code)) {
    errorMessage(code);
    return;
  }
  addExitHookOnce();
  if (!pushOutputRoutine(captureOutput)) {
    fileClose(captureFile);
    return;
  }
  captureOn = true;
}

void endCaptureCommand(Shell&) { endCapture(); }

void closeCommandFiles() {
  endCapture();
  if (commandFileOn) {
    popInputRoutine();
    commandFileOn = false;
    fileClose(commandFile);
  }
}

bool commandFileActive() { return commandFileOn; }
bool captureActive() { return captureOn; }
