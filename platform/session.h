// What program.cpp (start, end, signals, terminal modes) and console.cpp (output, input, keys)
// share inside the platform layer. Not for programs; tests use the pure helpers at the end.
//
// Signal handlers only set the flags below; the console's safe points (output flush, input
// reads, key polls, tick reads) call checkPendingSignals(), which acts on them.
#pragma once
#include <atomic>
#include <string>

namespace platform::session {

// Bits of `attention`, set by signal handlers.
constexpr unsigned attentionTerminate = 1;  // SIGTERM or SIGHUP: orderly exit
constexpr unsigned attentionBreak = 2;      // SIGINT: Ctrl-C
constexpr unsigned attentionRedraw = 4;     // SIGWINCH or SIGCONT: the screen must be redrawn

extern std::atomic<unsigned> attention;
// SIGINTs received and not yet answered by a break key read through readKey.
extern std::atomic<int> interruptCount;

// The controlling terminal, or -1 when there is none.
int terminalFd();
// True once endProgram has begun; safe points then do nothing.
bool exiting();
// True while the restore hooks run for the last time (the program ends: normally, by a signal or
// by a crash), false when they run before a suspend. Safe in signal handlers.
bool restoringForGood();
// Called by startProgram once the terminal is open: the console looks again at what its
// standard handles are.
void consoleStart();

// The errno of the first write to standard output that failed (disk full, a closed pipe with
// SIGPIPE ignored), 0 when every write succeeded.
int standardOutputFailure();

// Console side of the signal handling, called from checkPendingSignals: the first SIGINT puts
// a Ctrl-C key (0x2E03) into the key queue; a second one before that key was read takes the
// break.
void handleInterrupts();
[[noreturn]] void takeBreak();  // writes "^C" CR LF, ends with exitBreak

// The tick count changed (tick.cpp): output is flushed and the screen presented.
void tickChanged();

// Screen hook guards: while a hook runs, safe points do not start the exit (the hook would be
// re-entered from an exit hook).
void enterHook();
void leaveHook();
// A signal flag is set that checkPendingSignals or the console would act on now; waits do not
// sleep then.
bool signalsActionable();

// The command tail of the arguments argv[1..argc).
std::string buildCommandTail(int argc, const char* const* argv);

}  // namespace platform::session
