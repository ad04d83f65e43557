// The host: what the platform layer asks of the system it runs on, and nothing more. Everything
// else in platform/ (the key queue and its decoder, the poll budget, the tick, the port table,
// the exit and restore hooks, the signal bookkeeping, the board operations, display output, the
// screen) is written once above these calls; a host is a folder under platform/host/ that
// implements them, and only host files include system or emscripten headers. See
// platform/host/README.md for the hosts there are and how to add one.
//
// Handles are small integers: 0, 1 and 2 are standard input, output and error, the terminal
// has the handle openTerminal gave, files the handles of files.h. Calls marked "signal-safe"
// may run in a signal handler.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/boardstate.h"

namespace platform::host {

// ---- the process ----

// First thing at startProgram: standard streams that were closed are held open (so a file the
// program opens never takes their place) and the host's signal handlers installed; they report
// through the platform's signal bookkeeping (session.h).
void startProcess();
// Ends the process with the status, after the platform's own end. exitAtOnce is signal-safe
// and runs nothing more of the program.
[[noreturn]] void exitProcess(int status);
[[noreturn]] void exitAtOnce(int status);
// Stops the program as the terminal's suspend key would; the host's handlers hand the terminal
// back and take it again (session.h). False when the host has no such stop: the key is then an
// ordinary key. A program that ignores stops goes on (true, nothing happens).
bool suspendForKey();
// This process's id as the board's user table lists it, and whether the process with that id
// has ended.
int32_t processId();
bool processEnded(int32_t pid);

// ---- streams and the terminal ----

constexpr int standardInput = 0;
constexpr int standardOutput = 1;
constexpr int standardError = 2;

struct Streams {
  bool outputIsTerminal;  // standard output is the terminal: display output shows glyphs
  bool errorIsTerminal;
  bool inputIsDevice;     // standard input is a character device (DOS's device information)
  bool inputIsFile;       // a regular file, which never keeps a reader waiting
  bool inputIsKeyboard;   // standard input is read as the keyboard's keys (no byte stream)
  bool keepsTranscript;   // display output is also handed over as written (writeTranscript)
};
Streams streams();

// The controlling terminal, opened and put into raw mode (keys one by one, no echo, no signals
// from keys, no output processing): its handle, or -1 when there is none. `raw` tells whether
// the terminal took raw mode.
int openTerminal(bool& raw);
// Whether a terminal could be opened, without taking it over.
bool terminalPresent();
// Back to the modes the terminal had, and raw again after a stop. Signal-safe.
void restoreTerminalModes();
void resumeTerminalModes();
// The terminal's size in cells, asked of a handle that is a terminal. Signal-safe.
bool terminalSize(int handle, int& rows, int& columns);

// One read or write of a handle, as the system does it: the bytes moved (a read of the terminal
// never waits and gives 0 when no key is there; 0 is also the end of a file or pipe), or -errno
// on failure, -EAGAIN where a handle that does not wait has nothing now (never -EINTR: the call
// is made again). write is signal-safe.
long readHandle(int handle, uint8_t* buffer, std::size_t count);
long writeHandle(int handle, const uint8_t* data, std::size_t count);
// Moves the reading position of a file handle by `bytes` (standard input given back). Signal-safe.
void seekHandle(int handle, long bytes);
// Display output as written, for a host that keeps it (Streams::keepsTranscript).
void writeTranscript(const uint8_t* data, std::size_t count);

// ---- waits ----

constexpr unsigned readable = 1;
constexpr unsigned writable = 2;
constexpr unsigned hungUp = 4;  // the other end is gone, or the handle is unusable

struct Wait {
  int handle;      // -1: no handle, the entry is left alone
  unsigned wanted;  // readable or writable
  unsigned events;  // out: what the handle is ready for, hungUp included
};
// Waits until one of the handles is ready, `timeoutNs` passed (negative: no limit) or a signal
// arrived. `interrupted` is asked once the host's signals are held: when it says true there is
// no wait at all, so a signal cannot slip in between the question and the sleep. Returns
// whether any handle is ready.
bool waitFor(Wait* waits, int count, int64_t timeoutNs, bool (*interrupted)());

// A handle that waitFor can watch and that wake() makes readable, from any thread: news from
// another thread for a program that waits for a key. -1 where the host has no other threads;
// drainWake empties it. wake is signal-safe.
int wakeHandle();
void wake();
void drainWake();

// ---- the clock ----

// Monotonic nanoseconds.
uint64_t nowNs();
// Sleeps until nowNs() reaches `ns`, or a signal arrived.
void sleepUntil(uint64_t ns);
// A host whose user sees the program's output only when the host has its turn (a browser page):
// before every sleep and wait the output is shown, and a busy program gives the host a turn
// when turnDue says so. Other hosts: false, false, nothing.
bool outputAtTurns();
bool turnDue(uint64_t nowNs);
void takeTurn();

// ---- printer ports ----

// Opens port 1-3's real parallel port: its handle (0 or more), -1 when the machine has no such
// port, -2 when it has one that cannot be used (the host has said why on standard error).
int openRealPort(unsigned port);
// The data (0), status (1) or control (2) register.
uint8_t realPortIn(int handle, unsigned reg);
void realPortOut(int handle, unsigned reg, uint8_t value);
void closeRealPort(int handle);

// ---- virtual boards ----

// Port 1-3's board state, kept where other programs (a panel, the page) see it: nullptr and
// errno on failure, ENOENT when it does not exist and `create` is false. The memory stays at
// its address until detached.
VirtualBoardState* attachBoard(unsigned port, bool create);
void detachBoard(VirtualBoardState* board);
// Holds the board against the changes of other processes to its users (a file lock).
void lockBoard(VirtualBoardState* board);
void unlockBoard(VirtualBoardState* board);
// A program that has the port open holds the board however many share it (the user table lists
// eight): this process's hold is taken when it joins as a program and let go when it leaves or
// joins as something else; othersHold... tells whether another process holds it so.
void holdBoardAsProgram(VirtualBoardState* board, bool hold);
bool othersHoldBoardAsPrograms(VirtualBoardState* board);
// From now on the host repairs the board when another program damages what holds it.
void watchBoard(VirtualBoardState* board);
// True when another program can plug in a board (a panel): a port without one is waiting for it.
bool boardsPluggedByOthers();

// ---- files ----

// Opens the file at `name` so that no call on it ever waits (a FIFO's open neither): its handle,
// or -errno (-ENXIO: a FIFO opened for writing has no reader yet). Reads and writes go through
// readHandle and writeFileHandle.
enum class OpenMode { read, write, create };  // create: for writing, made or emptied
long openHandle(const char* name, OpenMode mode);
// The same file under a handle other than 0, the handle given closed; or -errno.
long moveHandleAboveZero(int handle);
enum class HandleKind { file, folder, fifo, device, other };
HandleKind handleKind(int handle);
// A write of a file: as writeHandle, but a FIFO whose reader has gone is -EPIPE and does not
// end the program.
long writeFileHandle(int handle, const uint8_t* data, std::size_t count);
// 0, or the errno of a close that failed (the handle is gone either way).
int closeHandle(int handle);
bool isFolder(const char* path);
// The file at `name` is the one open as `handle` (whatever the name: a link, another path).
bool sameFile(const char* name, int handle);
// The bytes of the file at `path`, at most `limit` of them; false when it cannot be read.
bool readWholeFile(const char* path, uint8_t* buffer, std::size_t limit, std::size_t& length);
// The errno a write of nothing to standard output gives now, 0 when it succeeds.
int standardOutputError();

}  // namespace platform::host
