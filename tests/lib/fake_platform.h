// An in-memory stand-in for the console part of the platform layer: standard input as a list of
// byte reads, the console and the keyboard as queues of keys, output collected in strings.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/console.h"
#include "platform/statefiles.h"

namespace fake {

extern bool inputIsDevice;
extern std::deque<platform::ByteRead> standardInputReads;  // empty: end of file
extern std::deque<uint8_t> consoleChars;                   // empty: Ctrl-D
extern std::deque<uint16_t> consoleKeys;  // readConsoleKey's keys; empty: from consoleChars
extern bool haveTerminal;                 // a controlling terminal (for the line editor)
extern int column, width;                 // displayPosition; width 0: display not shown
extern std::string stateFiles;            // the state file of the history test, "" none
extern bool stateWritable;
extern platform::StateFileBound stateBound;  // the bound of the last read or append
extern unsigned resumes;                  // terminalResumes
// Played as a console key: a stop and fg happen before the next key (resumes counts up, the
// column goes to 0, displayAtResume marks where the display output was).
constexpr uint16_t resumeKey = 0xFFFF;
extern size_t displayAtResume;
extern std::deque<uint16_t> keys;                          // must not run dry
extern std::string display;
extern std::string terminal;

void feedFile(const std::string& bytes);
void feedFailure(uint16_t error);

}  // namespace fake

namespace fake {
extern std::string tail;  // the command tail, carriage return included
}
