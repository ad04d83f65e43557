// The user's state files: small text files the package keeps between runs (VEXDB's line history),
// in $XDG_STATE_HOME/vexa-lab/, or ~/.local/state/vexa-lab/ when XDG_STATE_HOME is unset or not
// an absolute path. Folders are made as needed (0700) and files created 0600. A place that cannot
// be read or written is not an error a user must hear about: every call just reports false.
//
//   std::string text;
//   if (platform::readStateFile("vexdb_history", text)) ...
//   platform::appendStateFile("vexdb_history", "r\n", 2);
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// The file's path; false when neither XDG_STATE_HOME nor HOME gives a folder.
bool stateFilePath(const char* name, std::string& path);
bool readStateFile(const char* name, std::string& text);
bool appendStateFile(const char* name, const char* data, size_t length);
// Replaces the whole file at once (a new file renamed over the old one).
bool replaceStateFile(const char* name, const char* data, size_t length);

}  // namespace platform
