// Whole files read for checking: an exercise file or a submission, read through the platform's
// file calls and refused when it is larger than a limit (only that much is ever read, so a huge
// file or an endless device costs nothing) or not text (a NUL byte).
//
//   std::string text, problem;
//   if (!readTextFile("sum.cmd", submissionSizeLimit, text, problem)) say(problem);
#pragma once
#include <cstddef>
#include <string>

namespace vexcheck {

// The largest submission read, in bytes: a command file that fills the whole memory with E lines
// is about a quarter of it.
constexpr std::size_t submissionSizeLimit = 1 << 20;

// False with the reason in `problem`: "cannot be read: No such file or directory" (or "...: it
// is a folder"), "is larger
// than 1 MiB", "is not a text file (a NUL byte at offset 12)".
bool readTextFile(const std::string& path, std::size_t limit, std::string& text,
                  std::string& problem);

// "1 MiB", "64 KiB", "100 bytes".
std::string sizeText(std::size_t bytes);

}  // namespace vexcheck
