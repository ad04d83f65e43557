// What the modules of the platform layer share among themselves and with the host
// (platform/host.h); not for programs (tests use the pure helper at the end).
//
// program.cpp owns the process: the program's name, the terminal and its modes, the exit and
// restore hooks, the signal bookkeeping. console.cpp owns what the console's parts
// (display.cpp, keyqueue.cpp, standardinput.cpp) all look at: the standard handles, the screen
// hooks, the wait at a safe point. breaks.h holds the break policy.
//
// A host's signal handlers only report here (raiseAttention, terminateArrived, stopping and
// resumed, endForSignal); the safe points (output flush, input reads, key polls, tick reads)
// call checkPendingSignals() (program.h), which acts on what they reported.
#pragma once
#include <cstdint>
#include <string>

#include "platform/boardstate.h"
#include "platform/console.h"

namespace platform::session {

// ---- program.cpp ----

// Attention bits, set by signal handlers.
constexpr unsigned attentionTerminate = 1;  // SIGTERM or SIGHUP: orderly exit
constexpr unsigned attentionBreak = 2;      // SIGINT: Ctrl-C
constexpr unsigned attentionRedraw = 4;     // SIGWINCH or SIGCONT: the screen must be redrawn

// Sets attention bits; keyWaiting looks at its next call. Async-signal-safe.
void raiseAttention(unsigned bits);
// Clears attention bits; true when any of them was set.
bool takeAttention(unsigned bits);
// A signal flag is set that checkPendingSignals or the console would act on now; waits do not
// sleep then.
bool signalsActionable();
// The part of it that ends the program or takes the break: SIGTERM, SIGHUP or SIGINT waiting for
// a safe point that may act on it now.
bool endingSignalsActionable();
// True once SIGTERM or SIGHUP asked the program to end.
bool terminateRequested();

// Around the wait for a key: meanwhile, notices from other threads (tellStandardErrorAside) are
// handed to the waiting program, and the handle returned (or -1) becomes readable when one
// comes. writeHandedNotices, at every safe point, writes them below the terminal's row; while a
// screen is up they wait until it is gone.
int beginKeyWait();
void endKeyWait();
void writeHandedNotices();

// For the host's signal handlers, all async-signal-safe:
// SIGTERM or SIGHUP arrived: the first asks for the orderly exit at the next safe point (false);
// a second is to end the program at once (true).
bool terminateArrived(int signo);
// The program stops (the terminal is given back) and goes on after a stop (raw mode again, the
// screen redrawn).
void stopping();
void resumed();
// The program ends by a signal that cannot wait for a safe point: the restore hooks, the
// terminal's modes, the files' waiting bytes and standard input given back; the host then lets
// the signal take its course.
void endForSignal();

// Ends the program from where it cannot wait for a safe point: endForSignal, then the process
// ends with `status`. Async-signal-safe.
[[noreturn]] void endAtOnce(int status);

// A Ctrl-Z typed at the terminal: the program stops as at the terminal's suspend key, where the
// host has stops. False when it has none: Ctrl-Z is then a key as any other.
bool suspendForCtrlZ();

// The terminal's handle, or -1 when there is none.
int terminalFd();
// True once endProgram has begun; safe points then do nothing.
bool exiting();
// True while the restore hooks run for the last time (the program ends: normally, by a signal or
// by a crash), false when they run before a suspend. Safe in signal handlers.
bool restoringForGood();

// Screen hook guards: while a hook runs, safe points do not start the exit (the hook would be
// re-entered from an exit hook).
void enterHook();
void leaveHook();

// The command tail of the arguments argv[1..argc).
std::string buildCommandTail(int argc, const char* const* argv);

// ---- console.cpp ----

// The standard handles and the terminal as the console found them.
struct Handles {
  bool stdoutTerminal;
  bool stdinDevice;
  bool stdinRegular;   // a regular file never makes a reader wait
  bool stdinKeyboard;  // standard input is read as the keyboard's keys
  bool transcript;     // display output is handed to the host as written, too
  int terminal;        // the keyboard and the BIOS screen, -1 when there is none
};
// Looked at when startProgram has opened the terminal (or at first use without startProgram).
const Handles& handles();
// Called by startProgram once the terminal is open.
void consoleStart();
// The terminal hung up: from now on there is no keyboard.
void dropTerminal();

const ScreenHooks& screenHooks();
// The screen's present hook, guarded.
void present();
// The safe point of every read and poll: pending signals, then a redraw that is due.
void serviceSignals();
// The redraw hook when SIGWINCH or SIGCONT asked for it.
void serviceRedraw();
// The tick count changed (tick.cpp): output is flushed, a typed Ctrl-C taken, the screen
// presented.
void tickChanged();
// A busy program's chance to give the host its turn (host::turnDue), with the output shown
// first; true when the host had one. Before a sleep, the output is shown where the host shows
// it only at turns.
bool giveTurnIfDue(uint64_t nowNs);
void giveTurn();  // the same at once, where the host takes turns
void beforeSleep();

// Waits until fd is ready for `wanted` (host::readable or host::writable), `timeoutNs` passed
// (when not negative) or a signal wants service. Returns the host's events of fd, 0 when the
// wait ended for another reason. With `other` not -1 the wait also ends when `other` is
// readable; its events go to *otherEvents. A negative fd waits for `other`, the timeout or a
// signal alone.
unsigned waitReady(int fd, unsigned wanted, int64_t timeoutNs, int other = -1,
                   unsigned* otherEvents = nullptr);
unsigned waitReadable(int fd, int64_t timeoutNs, int other = -1, unsigned* otherEvents = nullptr);
// Waits until fd can be written, endingSignalsActionable() is true, or timeoutNs (negative: no
// limit) passed; the other signals do not end the wait. Returns the events of fd.
unsigned waitWritable(int fd, int64_t timeoutNs);
// Whether a write of fd would not wait now (it may fail: a reader that has gone).
bool writableNow(int fd);

// Monotonic nanoseconds.
uint64_t nowNs();

// ---- standardinput.cpp ----

// Puts the bytes read ahead from standard input back into a file (seekable) standard input, so
// the file's offset is where the program stopped reading. Async-signal-safe; called at every end.
void giveBackStandardInput();

// ---- files.h's implementation ----

// Writes the waiting bytes of every buffer registered with addSignalFlush (files.h), once.
// Async-signal-safe; called when a signal ends the program.
void writeSignalFlushes();

// ---- virtualboard.cpp ----

// A host that repaired or replaced a board puts this process back among its users, with the
// kind it had joined as (nothing when it had not joined).
void rejoinVirtualBoard(VirtualBoardState* board);

}  // namespace platform::session
