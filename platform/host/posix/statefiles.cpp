// The user's state files under the XDG state folder.
#include "platform/statefiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "platform/program.h"

namespace platform {
namespace {

constexpr const char* packageFolder = "vexa-lab";
// How long an append waits for the folder's lock that another program holds.
constexpr long lockWaitMs = 2000;
constexpr long lockNapMs = 5;

struct StateFiles {
  std::set<std::string> refused;  // the paths the note was given for
};
StateFiles stateFiles;

// Says once per path that it is not used.
void refuse(const std::string& path, const char* what) {
  if (!stateFiles.refused.insert(path).second) return;
  const std::string text = path + " is not " + what + " of this user; it is not used";
  tellStandardError(text.c_str());
}

bool folderOf(std::string& folder) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    folder = std::string(home) + "/.local/state";
  }
  folder += '/';
  folder += packageFolder;
  return true;
}

// Makes every missing folder of the path (0700, as the XDG folders are meant to be).
void makeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

// The package's folder, opened; -1 when it is missing or not this user's (said once).
int openFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat info{};
    if (errno == ENOTDIR && lstat(folder.c_str(), &info) == 0) refuse(folder, "a folder");
    return -1;
  }
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    refuse(folder, "a folder");
    close(fd);
    return -1;
  }
  return fd;
}

// The file `name` of the folder, opened without following a link and without waiting (a FIFO);
// -1 when it is missing, cannot be opened, or is not a regular file of this user (said once).
int openFile(int folder, const std::string& path, const char* name, int flags) {
  const int fd = openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A link (ELOOP), a folder opened for writing (EISDIR), a FIFO nobody reads (ENXIO).
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) refuse(path, "a regular file");
    return -1;
  }
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
    refuse(path, "a regular file");
    close(fd);
    return -1;
  }
  return fd;
}

void nap(long ms) {
  timespec pause{0, ms * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// The folder's lock: every writer of the folder's files holds it. A program that holds it for
// long (stopped, or not one of ours) is waited for a while only; the wait is a safe point, where
// SIGTERM, SIGHUP and SIGINT are acted on.
bool lockFolder(int folder) {
  for (long waited = 0;; waited += lockNapMs) {
    if (flock(folder, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= lockWaitMs) return false;
    checkPendingSignals();
    nap(lockNapMs);
  }
}

bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

// The kept part of the open file: its last bound.bytes from the start of a line, then its last
// bound.lines lines. `lines` is set to the number of lines of the part read.
bool readKept(int fd, StateFileBound bound, std::string& text, size_t* lines = nullptr) {
  struct stat info{};
  if (fstat(fd, &info) != 0) return false;
  const size_t size = size_t(info.st_size);
  const size_t from = size > bound.bytes ? size - bound.bytes : 0;
  text.assign(size - from, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(fd, text.data() + got, text.size() - got, off_t(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += size_t(n);
  }
  text.resize(got);
  if (from > 0) {
    // The first line began before the part read.
    const size_t end = text.find('\n');
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
  }
  size_t count = 0;
  for (char c : text) count += c == '\n';
  if (!text.empty() && text.back() != '\n') ++count;
  if (lines != nullptr) *lines = count;
  // Only the last bound.lines lines: back from the end of the last one to the line end before
  // the first that is kept (there is one, as there are more lines than that).
  if (count > bound.lines) {
    size_t before = text.size() - (text.back() == '\n' ? 1 : 0);
    for (size_t k = 0; k < bound.lines; ++k) before = text.rfind('\n', before - 1);
    text.erase(0, before + 1);
  }
  return true;
}

// Writes the file anew with its kept part: a new file renamed over it, or, in a folder that does
// not let a file be made, the file itself rewritten.
void trim(int folder, int fd, const char* name, StateFileBound bound) {
  std::string kept;
  if (!readKept(fd, bound, kept)) return;
  const std::string temporary = std::string(name) + ".new";
  const int out = openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (out >= 0) {
    const bool written = writeAll(out, kept.data(), kept.size());
    if (close(out) == 0 && written && renameat(folder, temporary.c_str(), folder, name) == 0)
      return;
    unlinkat(folder, temporary.c_str(), 0);
    return;
  }
  if (ftruncate(fd, 0) == 0) writeAll(fd, kept.data(), kept.size());  // fd appends
}

}  // namespace

bool stateFilePath(const char* name, std::string& path) {
  std::string folder;
  if (!folderOf(folder)) return false;
  path = folder + "/" + name;
  return true;
}

bool readStateFile(const char* name, std::string& text, StateFileBound bound) {
  std::string folderPath;
  if (!folderOf(folderPath)) return false;
  struct stat info{};
  if (stat(folderPath.c_str(), &info) != 0) return false;  // nothing kept yet
  const int folder = openFolder(folderPath);
  if (folder < 0) return false;
  const int fd = openFile(folder, folderPath + "/" + name, name, O_RDONLY);
  close(folder);
  if (fd < 0) return false;
  text.clear();
  const bool ok = readKept(fd, bound, text);
  close(fd);
  return ok;
}

bool appendStateFile(const char* name, const char* data, size_t length, StateFileBound bound) {
  std::string folderPath;
  if (!folderOf(folderPath)) return false;
  makeFolders(folderPath);
  const int folder = openFolder(folderPath);
  if (folder < 0) return false;
  bool ok = false;
  if (lockFolder(folder)) {
    const int fd = openFile(folder, folderPath + "/" + name, name, O_RDWR | O_APPEND | O_CREAT);
    if (fd >= 0) {
      ok = writeAll(fd, data, length);
      struct stat info{};
      size_t lines = 0;
      if (ok && fstat(fd, &info) == 0) {
        std::string ignored;
        if (size_t(info.st_size) > 2 * bound.bytes)
          trim(folder, fd, name, bound);
        else if (readKept(fd, {~size_t(0), 2 * bound.bytes}, ignored, &lines) &&
                 lines > 2 * bound.lines)
          trim(folder, fd, name, bound);
      }
      ok = close(fd) == 0 && ok;
    }
    flock(folder, LOCK_UN);
  }
  close(folder);
  return ok;
}

}  // namespace platform
