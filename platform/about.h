// The answers every program of the package gives to --help and --version.
//
//   int main(int argc, char** argv) {
//     platform::answerAboutOptions(argc, argv, "vexdb", helpText);
//     platform::startProgram(argc, argv);
//     ...
//
// Call it first, before startProgram(), so that asking for help never takes the terminal over.
// It returns when no argument (up to a "--") is exactly "--help" or "--version"; otherwise the
// first of the two that appears is answered on standard output and the program ends: status 0,
// or 1 with a message on standard error when standard output could not be written. Every other
// argument is left to the program, so its own argument handling stays as it is.
//
// The help text is plain Linux text: lines end in LF and fit in 80 columns. The version line is
// "<name> (vexa-lab) <version>", with the one version of the whole package.
#pragma once

namespace platform {

void answerAboutOptions(int argc, const char* const* argv, const char* name,
                        const char* helpText);

// Prints the help text and ends the program as answerAboutOptions does; for a program whose own
// options include a short form of --help.
[[noreturn]] void showHelp(const char* name, const char* helpText);

// For a program that writes with the C or C++ standard streams (BITSEL, TRUTHTAB): at its end
// (return from main, or exit) standard output is flushed, and when any of it could not be
// written the program says so on standard error ("<name>: cannot write standard output:
// <reason>") and ends with status 1 instead of the one it gave. Call it once, early in main.
void checkStandardOutputAtExit(const char* name);

}  // namespace platform
