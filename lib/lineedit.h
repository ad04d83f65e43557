// The line editor of the keyboard: what readLine and readLineInto use when the line is typed at
// the terminal (the input routine reads the terminal: inputIsTerminal, lib/input.h), with the
// editing keys of a shell and a history of the lines entered. Lines from files, pipes and VEXDB's
// command files never come here: they are read byte by byte, as they stand.
//
// Keys: Left/Right (Ctrl-B/Ctrl-F), Home/End (Ctrl-A/Ctrl-E), Delete, Backspace (erases the
// character before the cursor), Ctrl-U (erases the line), Ctrl-W or Alt-Backspace (the word before
// the cursor: browsers keep Ctrl-W to themselves), Ctrl-K (from the cursor to the end), Up/Down
// (Ctrl-P/Ctrl-N) through the history, Esc (clears the line), Enter (Ctrl-J) ends the line wherever
// the cursor is, Ctrl-D on an empty line is the end of input (elsewhere it deletes the character at
// the cursor). Other extended keys do nothing; other characters are inserted at the cursor, up to
// the 254 of a line (then the bell).
//
// The editor draws only with what the echo uses (characters, backspace, blanks) through putChar,
// so it works alike on a plain terminal and on the 80 x 25 screen, and it keeps to the row it
// started on: a line longer than the room left there scrolls sideways within it.
//
// The history holds up to 500 lines, no empty ones, and a line equal to the last one only once.
// keepLineHistory() makes it persistent: loaded at the first edited line, each new line appended.
#pragma once
#include <cstdint>

namespace lib {

// True when the next line is typed at the terminal and display output shows it.
bool lineEditorActive();
// Edits one line into buffer (at least 255 bytes) and writes CR LF after it. false with *code 0
// when the input ends (Ctrl-D on an empty line).
bool editKeyboardLine(char* buffer, uint16_t* length, uint16_t* code);

constexpr int historyLimit = 500;
// Keeps the history in the state file `name` (see platform/statefiles.h) across runs.
void keepLineHistory(const char* name);
// The lines entered, oldest first (for tests).
int historyCount();
const char* historyLine(int index);
void clearLineHistory();

}  // namespace lib
