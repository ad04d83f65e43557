// The user's state files: small text files of lines that the package keeps between runs (VEXDB's
// line history), in $XDG_STATE_HOME/vexa-lab/, or ~/.local/state/vexa-lab/ when XDG_STATE_HOME is
// unset or not an absolute path. Folders are made as needed (0700) and files created 0600.
//
//   std::string text;
//   if (platform::readStateFile("vexdb_history", text, keep)) ...
//   platform::appendStateFile("vexdb_history", "r\n", 2, keep);
//
// Only a regular file of this user, in a folder of this user, is used: a symbolic link, a FIFO, a
// device or a folder at the file's place, or anybody else's file or folder, is left alone, and
// the program says so once on standard error. Nothing here blocks: files are opened without
// waiting, and a lock another program holds for long is given up on. Every other place that
// cannot be read or written (a read-only folder, no HOME) is not an error a user must hear about:
// the calls just report false.
//
// Several programs may append to one file at once: each line goes in whole, under a lock of the
// folder, and the trimming that keeps the file small rereads it under that lock, so no program
// loses the lines of another.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// How much of a file is kept: its last `lines` lines, within its last `bytes` bytes.
struct StateFileBound {
  size_t lines;
  size_t bytes;
};

// The file's path; false when neither XDG_STATE_HOME nor HOME gives a folder.
bool stateFilePath(const char* name, std::string& path);
// Reads the part of the file that is kept: at most bound.bytes from its end, from the start of a
// line, and of that the last bound.lines lines.
bool readStateFile(const char* name, std::string& text, StateFileBound bound);
// Appends data (whole lines) to the file. When the file has grown to twice its bound, in lines or
// in bytes, it is written anew with the part that is kept.
bool appendStateFile(const char* name, const char* data, size_t length, StateFileBound bound);

}  // namespace platform
