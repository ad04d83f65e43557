// Program start and end: what takes the place of DOS's program segment prefix and its
// terminate call.
//
// Every program of the package calls startProgram() first thing in main(). It records the
// command line, installs the signal handlers and prepares the terminal (if there is one).
// From then on the program ends only through endProgram(), which runs the exit hooks that
// modules registered (last registered, first run), flushes display output, restores the
// terminal and exits with the given status. Returning from main() is not allowed after
// startProgram(); call endProgram(status) instead.
//
// Signals (on the Linux host; the browser host has none, and its page's Stop button does what
// SIGINT does): SIGTERM and SIGHUP take the orderly exit at the next safe point of the platform
// (output flush, input read, key poll, tick read) with status 128 + the signal's number; a second
// one ends the program at once, killed by that signal. SIGINT is the break: the first puts a
// Ctrl-C key (0x2E03) into the key queue, where keyWaiting/readKey report it (VEXDB's G stops on
// it) and any console or standard-input read takes the break ("^C", CR LF, exitBreak); a second
// SIGINT before that key was read takes the break at the next safe point, a third ends the
// program at once with exitBreak. Every other signal whose default action ends the process (a
// crash, SIGQUIT, SIGABRT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
// SIGSTKFLT, SIGTRAP, SIGXCPU, SIGXFSZ, SIGSYS, the real-time signals) ends it at once by its own
// action (the default, or a sanitizer's report): the process is killed by that signal. Wherever
// the program ends at once, the restore hooks run first and the waiting bytes of the file buffers
// registered with addSignalFlush (files.h) are written. Signals the parent ignored stay ignored.
// SIGTSTP from outside runs the restore hooks and stops; after SIGCONT the terminal is raw again
// and the screen's redraw hook is called. SIGWINCH calls the redraw hook.
//
// Exit statuses used across the package.
#pragma once
#include <cstdint>

namespace platform {

constexpr int exitNormal = 0;   // normal end
constexpr int exitRefused = 1;  // refused start: usage message, missing adapter
constexpr int exitBreak = 130;  // Ctrl-C break, SIGINT
constexpr int exitHangUp = 129;  // the terminal hung up, SIGHUP

void startProgram(int argc, char** argv);
[[noreturn]] void endProgram(int status);

// The program's name for messages: argv[0] without its folder, as startProgram (or, for a
// program that does not take the terminal over, nameProgram) recorded it; "program" before.
void nameProgram(const char* argv0);
const char* programName();

// One line on standard error: the program's name, ": " and text. Display output waiting is
// written first, so the line comes after what was shown before it. It ends in CR LF when standard
// error is the terminal in raw mode (a line feed alone would not return to the first column),
// else in a line feed.
void tellStandardError(const char* text);

// One line on standard error, as tellStandardError, from any thread: for news from outside the
// program's flow (the virtual board's watcher). It goes out at once, except while the terminal
// shows the program's screen, which the line would be drawn into: then it waits until the
// terminal is given back (at the end, whatever the way, or at a suspend). Display output is not
// flushed first.
void tellStandardErrorAside(const char* text);

// Exit hooks run in the orderly exit path (normal end, break, SIGINT/SIGTERM/SIGHUP, a blocking
// read without a terminal). They may use any library code. Returns false when the table is full.
using ExitHook = void (*)();
bool addExitHook(ExitHook hook);

// Restore hooks put the terminal back; they also run on crash signals, so they must be
// async-signal-safe (write() and tcsetattr() only). They run at every exit and before a suspend;
// after a suspend the redraw hook (console.h) must set up the screen again. Returns false when
// the table is full.
using RestoreHook = void (*)();
bool addRestoreHook(RestoreHook hook);

// The command tail as DOS stores it: the arguments joined by one space, an argument holding a
// space wrapped in double quotes, ended by a carriage return (13) and a NUL.
const char* commandTail();

// Called by the platform at its safe points (output, input, key polls, tick reads): takes the
// orderly exit when SIGTERM or SIGHUP arrived. Cheap: one load of a flag.
void checkPendingSignals();

}  // namespace platform
