/*
 * Reads a whole file into a string, up to 32 KiB at a time, and refuses one that is over the limit
 * or holds a NUL byte. A refusal leaves the text empty and puts in `problem` a phrase that reads
 * on after the file's name.
 */
#include "vexcheck/textfile.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace vexcheck {

// Only exact multiples get the larger unit, so no size is rounded: 65536 gives "64 KiB", but 1536
// stays "1536 bytes".
std::string sizeText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

bool readTextFile(const std::string& path, std::size_t limit, std::string& text,
                  std::string& problem) {
  text.clear();
  // c_str() would end at an embedded NUL and name another, shorter path.
  if (path.empty() || path.find('\0') != std::string::npos) {
    problem = "cannot be read: no such file";
    return false;
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    problem = "cannot be read: it is a folder";
    return false;
  }
  const platform::FileCall opened = platform::openFile(path.c_str(), platform::readAccess);
  if (!opened.ok) {
    problem = std::string("cannot be read: ") + platform::fileErrorText(opened.value);
    return false;
  }
  const uint16_t handle = opened.value;
  uint8_t buffer[32768];
  bool ok = true;
  for (;;) {
    const platform::FileCall read = platform::readFile(handle, buffer, sizeof buffer);
    if (!read.ok) {
      problem = std::string("cannot be read: ") + platform::fileErrorText(read.value);
      ok = false;
      break;
    }
    if (read.value == 0) break;
    // Tested before the append, so `text` never outgrows the limit; a file of exactly `limit`
    // bytes passes.
    if (text.size() + read.value > limit) {
      problem = "is larger than " + sizeText(limit);
      ok = false;
      break;
    }
    text.append(reinterpret_cast<const char*>(buffer), read.value);
  }
  platform::closeFile(handle);
  if (ok) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
      problem = "is not a text file (a NUL byte at offset " + std::to_string(nul) + ")";
      ok = false;
    }
  }
  if (!ok) text.clear();
  return ok;
}

}  // namespace vexcheck
