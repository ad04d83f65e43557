// Command files and output capture: I, C and X.
//
// I <file> makes every character VEXDB reads through the input routine (command lines, A's and
// E's lines, answers to GET) come from the file until it ends; they are echoed as if typed. CR LF,
// a lone CR and a lone LF each end a line and arrive as one CR (lib/input.h). At the file's end
// the saved input routine is back and one CR is delivered; takeCommandFileEnd then tells the
// shell, which makes its last command none, so that the line does not repeat one.
// C <file> copies everything written through the output routine into the file (CR LF as
// written) while showing it on the screen, until X, Q or the end of the program: the file is
// flushed and closed on every exit path. Output the file could not take is said once on standard
// error; the session goes on.
// C onto the command file being read, and I of the file being captured, are refused with DOS
// error 05h, as either would feed the file its own output.
#pragma once
#include <cstdint>

#include "lib/input.h"
#include "lib/output.h"

namespace vexdb {

void inputCommand(const char* argumentText);
// True once after each end of a command file (not after closeCommandFiles).
bool takeCommandFileEnd();
void captureCommand(const char* argumentText);
// X; Q calls it too before the program ends. Does nothing while capture is off.
void endCaptureCommand();

// The input routine that I installs, and the output routine that C installs.
extern const lib::InputRoutine commandFileInput;
extern const lib::OutputRoutine captureOutput;

bool commandFileActive();
bool captureActive();

// Ends an active capture and an active command file, as at the end of the program: files
// closed, the saved input and output routines current again. The exit hook calls it; so does a
// test that runs many sessions in one process.
void closeCommandFiles();

}  // namespace vexdb
