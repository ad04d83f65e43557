// Test program for the console end to end. The first argument picks what it does:
//   keys     echoes each key word from readKey as four hex digits; q ends, k crashes
//   console  echoes each character from readConsoleChar as two hex digits; q ends
//   poll     polls keyWaiting in a busy loop and echoes the keys it finds; q ends
//   stdin    reads standard input to its end and echoes the bytes as hex
//   slowstdin reads standard input to its end, a millisecond per byte, writing nothing
//   line     copies standard input up to its first carriage return and ends; with a second
//            argument "usr1" it ends by raising SIGUSR1 instead
//   tick     waits for tick after tick, forever
//   glyphs   writes a line of PC bytes, control bytes and an ESC among them
//   bios     writes "D" by displayPut and "B", C4h, CR, LF by terminalPut
//   tail     writes the command tail between brackets
//   spin     loops forever without reaching a safe point
//   flood    writes display output forever and reads nothing
//   runflood writes display output and polls keyWaiting between, as a G run with PUT does; a
//            Ctrl-C key ends it with status 0 and "stopped"
//   hooks    ends through exit hooks, one of which ends again with status 5
//   screen   as keys, with screen hooks: output is collected by `put` and shown between angle
//            brackets by `present`; `redraw` shows {redraw}
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "platform/program.h"
#include "platform/tick.h"

namespace {

void text(const char* s) {
  while (*s) platform::displayPut(uint8_t(*s++));
}

void hex(unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i)
    platform::displayPut(uint8_t("0123456789ABCDEF"[(value >> (4 * i)) & 15]));
  text("\r\n");
}

void hookOne() { text("one\r\n"); }
void hookTwo() {
  text("two\r\n");
  platform::endProgram(5);
}
void restoreHook() {
  static const char message[] = "restored\r\n";
  (void)!write(1, message, sizeof message - 1);
}

char collected[256];
unsigned collectedLength = 0;
void collect(uint8_t c) {
  if (collectedLength < sizeof collected) collected[collectedLength++] = char(c);
}
void show() {
  if (collectedLength == 0) return;
  platform::terminalWriteRaw("<", 1);
  platform::terminalWriteRaw(collected, collectedLength);
  platform::terminalWriteRaw(">", 1);
  collectedLength = 0;
}
void redraw() { platform::terminalWriteRaw("{redraw}", 8); }

void onKey(uint16_t key) {
  hex(key, 4);
  if (key == 0x1071) platform::endProgram(platform::exitNormal);
  if (key == 0x256B) raise(SIGSEGV);
}

}  // namespace

int main(int argc, char** argv) {
  platform::startProgram(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "screen") == 0) {
    platform::setScreenHooks(platform::ScreenHooks{collect, show, redraw, nullptr});
    text("ready\r\n");
    for (;;) onKey(platform::readKey());
  }
  if (std::strcmp(mode, "keys") == 0) {
    text("ready\r\n");
    for (;;) onKey(platform::readKey());
  }
  if (std::strcmp(mode, "console") == 0) {
    text("ready\r\n");
    for (;;) {
      uint8_t c = platform::readConsoleChar();
      hex(c, 2);
      if (c == 'q') platform::endProgram(platform::exitNormal);
    }
  }
  if (std::strcmp(mode, "poll") == 0) {
    text("ready\r\n");
    platform::flushDisplay();
    for (;;)
      if (platform::keyWaiting()) onKey(platform::readKey());
  }
  if (std::strcmp(mode, "stdin") == 0) {
    for (;;) {
      platform::ByteRead r = platform::readStandardInputByte();
      if (r.kind != platform::ByteRead::Byte) break;
      hex(r.byte, 2);
    }
    text("end\r\n");
    platform::endProgram(platform::exitNormal);
  }
  if (std::strcmp(mode, "slowstdin") == 0) {
    text("ready\r\n");
    platform::flushDisplay();
    while (platform::readStandardInputByte().kind == platform::ByteRead::Byte)
      platform::pauseMilliseconds(1);
    text("end\r\n");
    platform::endProgram(platform::exitNormal);
  }
  if (std::strcmp(mode, "line") == 0) {
    for (;;) {
      platform::ByteRead r = platform::readStandardInputByte();
      if (r.kind != platform::ByteRead::Byte || r.byte == 13) break;
      platform::displayPut(r.byte);
    }
    text("\r\n");
    platform::flushDisplay();
    if (argc > 2 && std::strcmp(argv[2], "usr1") == 0) raise(SIGUSR1);
    platform::endProgram(platform::exitNormal);
  }
  if (std::strcmp(mode, "tick") == 0) {
    text("ready\r\n");
    for (;;) platform::waitForTickChange(platform::tickCount());
  }
  if (std::strcmp(mode, "spin") == 0) {
    text("ready\r\n");
    platform::flushDisplay();
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1;
  }
  if (std::strcmp(mode, "flood") == 0) {
    text("ready\r\n");
    platform::flushDisplay();
    for (;;) text("output line\r\n");
  }
  if (std::strcmp(mode, "runflood") == 0) {
    text("ready\r\n");
    platform::flushDisplay();
    for (;;) {
      text("output line\r\n");
      if (platform::keyWaiting() && platform::readKey() == 0x2E03) {
        text("stopped\r\n");
        platform::endProgram(platform::exitNormal);
      }
    }
  }
  if (std::strcmp(mode, "glyphs") == 0) {
    static const uint8_t bytes[] = {0x01, 0x02, 0x03, 0xB3, 0xC4, 0xDA, 0xDB, 0xB0, 0x1B, '[',
                                    '3',  '1',  'm',  0x00, 0xFF, 0x7F, 'A',  13,   10};
    for (uint8_t b : bytes) platform::displayPut(b);
    platform::endProgram(platform::exitNormal);
  }
  if (std::strcmp(mode, "bios") == 0) {
    platform::displayPut('D');
    for (uint8_t b : {uint8_t('B'), uint8_t(0xC4), uint8_t(13), uint8_t(10)})
      platform::terminalPut(b);
    platform::endProgram(platform::exitNormal);
  }
  if (std::strcmp(mode, "tail") == 0) {
    text("[");
    for (const char* p = platform::commandTail(); *p != 0; ++p) platform::displayPut(uint8_t(*p));
    text("]\r\n");
    platform::endProgram(platform::exitNormal);
  }
  if (std::strcmp(mode, "hooks") == 0) {
    platform::addExitHook(hookOne);
    platform::addExitHook(hookTwo);
    platform::addRestoreHook(restoreHook);
    platform::endProgram(platform::exitNormal);
  }
  text("unknown mode\r\n");
  platform::endProgram(platform::exitRefused);
}
