// The operating system's file calls, as DOS offered them to programs: open an existing file,
// create (or empty) one, read, write and close by handle. Every call reports failure with the
// DOS error code where one fits (the named codes below) and with errno otherwise. Handles are
// never 0, so 0 can stand for "none".
//
//   platform::FileCall c = platform::openFile("prog.cmd", platform::readAccess);
//   if (c.ok) { uint16_t handle = c.value; ... platform::closeFile(handle); }
#pragma once
#include <cstdint>

namespace platform {

struct FileCall {
  bool ok;
  uint16_t value;  // success: the handle, or the number of bytes moved; failure: the error code
};

// DOS error codes, as the file calls here and the buffered file record (lib/file.h) report them.
constexpr uint16_t invalidFunction = 1;
constexpr uint16_t fileNotFound = 2;
constexpr uint16_t pathNotFound = 3;
constexpr uint16_t tooManyOpenFiles = 4;
constexpr uint16_t accessDenied = 5;
constexpr uint16_t invalidHandle = 6;

// The access modes of openFile.
constexpr uint16_t readAccess = 0;
constexpr uint16_t writeAccess = 1;

// Opens an existing file for reading or writing, positioned at its start. A folder is refused
// with access denied.
FileCall openFile(const char* name, uint16_t access);
// Creates the file for writing, or empties an existing one.
FileCall createFile(const char* name);
// Reads up to count bytes; 0 bytes at the end of the file.
FileCall readFile(uint16_t handle, uint8_t* buffer, uint16_t count);
// Writes all count bytes or fails.
FileCall writeFile(uint16_t handle, const uint8_t* buffer, uint16_t count);
FileCall closeFile(uint16_t handle);
// What an error code of these calls means, for a message: the text of the DOS code's nearest
// errno, or of the errno itself.
const char* fileErrorText(uint16_t code);
// True when name is the file open as handle: the same device and inode, whatever the name (a
// link, another path). False when name does not exist.
bool sameFile(const char* name, uint16_t handle);
// True when name is what standard input is read from (the same device and inode), unless that is
// a terminal: a file or pipe the program would read its own writes back from.
bool feedsStandardInput(const char* name);

// ---- waiting bytes at a fatal signal ----
// A program that buffers its writes to a file registers the buffer, so that the bytes waiting in
// it still reach the file when a signal ends the program where no exit hook can run (a crash,
// SIGQUIT, SIGUSR1, SIGALRM, a second SIGTERM, ...): the signal handler writes the first
// *waiting bytes of data (at most `capacity`) to the handle with write() alone. The owner keeps
// *waiting at the number of bytes not yet handed to writeFile: it sets it to 0 before it writes
// the buffer out, and back when that write fails. Up to four buffers; false when all are taken.
bool addSignalFlush(uint16_t handle, const uint8_t* data, const volatile uint16_t* waiting,
                    uint16_t capacity);
// Before the handle is closed.
void removeSignalFlush(uint16_t handle);

// ---- tests ----
// Replaces the calls with fakes (an in-memory file system, for a fuzz target that must not touch
// real files); nullptr puts the operating system's calls back. Without `same`, no name is the
// file of a handle.
struct FileCalls {
  FileCall (*open)(const char* name, uint16_t access);
  FileCall (*create)(const char* name);
  FileCall (*read)(uint16_t handle, uint8_t* buffer, uint16_t count);
  FileCall (*write)(uint16_t handle, const uint8_t* buffer, uint16_t count);
  FileCall (*close)(uint16_t handle);
  bool (*same)(const char* name, uint16_t handle) = nullptr;
};
void setFileCallsForTest(const FileCalls* calls);

}  // namespace platform
