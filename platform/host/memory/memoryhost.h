// The memory host: a host for unit tests, with everything the platform asks of a system held
// in memory: a terminal that plays the bytes a test types and keeps what it is sent, standard
// streams that are strings, a clock that moves only when the test or a sleep moves it, and the
// in-process boards. Files are the POSIX file system's (host/posix) and coroutines the Linux
// host's stack switch, since the tests run on Linux. A test executable gets it with
//   set_target_properties(<test> PROPERTIES VEXA_HOST memory)   (add_vexa_test ... HOST memory)
//
//   platform::memoryhost::type("\x1b[A");        // the terminal sends Up
//   platform::startProgram(argc, argv);          // takes the in-memory terminal
//   uint16_t key = platform::readKey();          // 0x4800
//
// The console looks at the streams once, at its first use: set them up before.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::memoryhost {

struct Setup {
  bool terminal = true;           // there is a terminal (the keyboard and the screen)
  bool outputIsTerminal = false;  // standard output is the terminal, not a file
  bool inputIsDevice = false;     // standard input is a character device
  bool inputIsFile = false;       // standard input is a regular file
};
void setUp(const Setup& setup);

// Bytes the terminal sends, as typed keys do; and what reached the terminal, standard output
// and standard error since the last take.
void type(std::string_view bytes);
std::string takeTerminal();
std::string takeOutput();
std::string takeErrors();
// Standard input's bytes (then its end).
void setInput(std::string_view bytes);

// The clock: set to `ns`; moved on by `stepNs` at every reading (0: only sleeps and waits
// with a timeout move it, to their end). A clock function instead (nullptr: the host's own
// clock again) answers every reading itself and must move on by itself.
void setClock(uint64_t ns, uint64_t stepNs = 0);
void setClockFunction(uint64_t (*clock)());
uint64_t clock();
// How many times the terminal was read (the key queue's looks at it).
unsigned terminalReads();

}  // namespace platform::memoryhost
