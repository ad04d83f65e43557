#include "platform/console.h"

#include <unistd.h>

#include "platform/program.h"

namespace platform {

void displayPut(uint8_t c) { (void)!write(1, &c, 1); }
void terminalPut(uint8_t c) { (void)!write(1, &c, 1); }
void flushDisplay() {}
bool standardOutputIsTerminal() { return false; }
bool haveTerminal() { return false; }
bool standardInputIsDevice() { return false; }
ByteRead readStandardInputByte() {
  uint8_t b = 0;
  ssize_t n = read(0, &b, 1);
  if (n == 1) return {ByteRead::Byte, b, 0};
  return {ByteRead::End, 0, 0};
}
uint8_t readConsoleChar() { return readStandardInputByte().byte; }
bool keyWaiting() { return false; }
uint16_t readKey() { endProgram(exitRefused); }
void setScreenHooks(const ScreenHooks&) {}
void terminalWriteRaw(const char*, unsigned) {}
bool terminalSize(int&, int&) { return false; }
int decodeKeys(const uint8_t*, int, bool, uint16_t*, int) { return 0; }
const char* glyphUtf8(uint8_t) { return " "; }

}  // namespace platform
