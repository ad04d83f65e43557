// The key queue inside the platform layer: BIOS key words decoded from the terminal's bytes,
// shared by console input (readConsoleChar), the BIOS keyboard (keyWaiting, readKey) and the
// break (breaks.h).
//
// The terminal is read only when its bytes are wanted: keyWaiting() looks, about once a millisecond
// of wall time, at the device with a read that never waits. A lone ESC is told from the start of an
// escape sequence by waiting 30 ms for a next byte; the bytes of an unfinished sequence wait in the
// queue's pending bytes.
#pragma once
#include <cstdint>

namespace platform::keyqueue {

// Appends a key (the oldest is dropped when the queue is full); keyWaiting looks at its next call.
void push(uint16_t key);
// A Ctrl-C key is in the queue.
bool holdsCtrlC();
// Reads what the terminal has without waiting, and decodes it into the queue.
void readAvailable();
// The queue can take more of the terminal's bytes now.
bool canTakeBytes();
// Where standard input is the keyboard (host::Streams::inputIsKeyboard): the next byte a read of
// the raw terminal would give, a key's character, or 0 and then the scan code of an extended
// key. Waits for a key; a Ctrl-C is the byte 3, not the break.
uint8_t readKeyByte();

}  // namespace platform::keyqueue
