// The break: what Ctrl-C and SIGINT do, decided here and nowhere else.
//
// With the terminal raw, Ctrl-C does not raise SIGINT: it is a key (0x2E03) in the key queue like
// any other. A SIGINT from outside puts that same key into the queue. The break is taken where
// DOS took it:
//   - console input (readConsoleChar) that reads a Ctrl-C, and every console or standard-input
//     read while a SIGINT is unanswered (its key not yet read);
//   - a Ctrl-C typed while a pipe keeps standard input waiting (nothing else could stop it);
//   - display output whose buffer fills while a Ctrl-C waits at the keyboard, unless the program
//     polled the keyboard within the last second: it reads the Ctrl-C itself (VEXDB's G stops
//     on it, and goes on);
//   - a tick change, for programs that watch the clock and read no keys;
//   - display output that waits for a reader that does not read, unless the program polled the
//     keyboard just before (see checkAtWrite).
// SIGINTs: the first queues the Ctrl-C key, a second before that key was read takes the break at
// the next safe point, a third ends the program at once (it is not reaching a safe point).
// Taking the break writes "^C" CR LF as display output and ends the program with exitBreak.
#pragma once
#include <cstdint>

namespace platform::breaks {

// The SIGINT handler's work. Async-signal-safe.
void interruptSignal();
// At a safe point after a SIGINT: queues its Ctrl-C key, or takes the break for a second one.
void serviceInterrupts();
// Console and standard-input reads: the break when a SIGINT is unanswered.
void checkAtInput();
// A pipe's wait for standard input or a tick change: the break when a Ctrl-C was typed.
void checkTypedCtrlC();
// Display output filled its buffer.
void checkAtOutput();
// Display output has waited for its reader since `waitingSinceNs`: the break when a SIGINT is
// unanswered, unless the program polled the keyboard within a second before that (it reads the
// Ctrl-C itself once the output moves on, as VEXDB's G does).
void checkAtWrite(uint64_t waitingSinceNs);
// The key queue handed out `key` (the Ctrl-C key of a SIGINT answers it).
void keyTaken(uint16_t key);
// The program polled the keyboard (keyWaiting) at `nowNs`.
void keyboardPolled(uint64_t nowNs);
[[noreturn]] void take();
// True while the break's own output is written, the program ending after it.
bool taking();

}  // namespace platform::breaks
