// What the modules of the platform layer share among themselves; not for programs (tests use the
// pure helper at the end).
//
// program.cpp owns the process: the program's name, the terminal and its modes, the exit and
// restore hooks, the signal handlers. console.cpp owns what the console's parts (display.cpp,
// keyqueue.cpp, standardinput.cpp) all look at: the standard handles, the screen hooks, the wait
// at a safe point. breaks.h holds the break policy.
//
// Signal handlers only set attention bits; the safe points (output flush, input reads, key polls,
// tick reads) call checkPendingSignals() (program.h), which acts on them.
#pragma once
#include <cstdint>
#include <string>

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
// handed to the waiting program, and the descriptor returned (or -1) becomes readable when one
// comes. writeHandedNotices, at every safe point, writes them below the terminal's row; while a
// screen is up they wait for the end as before.
int beginKeyWait();
void endKeyWait();
void writeHandedNotices();

// Ends the program from a signal handler that cannot wait for a safe point: restore hooks,
// terminal modes, _exit(status). Async-signal-safe.
[[noreturn]] void endAtOnce(int status);

// A Ctrl-Z typed at the terminal: stops the program's process group as the terminal's suspend
// key would (the SIGTSTP handler gives the terminal back first and takes it again after fg). A
// program that ignores SIGTSTP goes on.
void suspendForCtrlZ();

// The controlling terminal, or -1 when there is none.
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
  bool stdinRegular;  // a regular file never makes a reader wait
  int terminal;       // the keyboard and the BIOS screen, -1 when there is none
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

// Waits until fd is readable (or `timeoutNs` passed when not negative, or a signal wants
// service). Returns the poll events, 0 when the wait ended for another reason. With `other` not
// -1 the wait also ends when `other` is readable; its events go to *otherEvents.
short waitReadable(int fd, int64_t timeoutNs, int other = -1, short* otherEvents = nullptr);
// The same for the poll events `wanted` of fd (POLLOUT for a writer). A negative fd waits for
// `other`, the timeout or a signal alone.
short waitReady(int fd, short wanted, int64_t timeoutNs, int other = -1,
                short* otherEvents = nullptr);
// Waits until fd can be written, endingSignalsActionable() is true, or timeoutNs (negative: no
// limit) passed; the other signals do not end the wait. Returns poll's events of fd.
short waitWritable(int fd, int64_t timeoutNs);

// Monotonic nanoseconds.
uint64_t nowNs();

// ---- standardinput.cpp ----

// Puts the bytes read ahead from standard input back into a file (seekable) standard input, so
// the file's offset is where the program stopped reading. Async-signal-safe; called at every end.
void giveBackStandardInput();

// ---- files.cpp ----

// Writes the waiting bytes of every buffer registered with addSignalFlush (files.h), once.
// Async-signal-safe; called when a signal ends the program.
void writeSignalFlushes();

}  // namespace platform::session
