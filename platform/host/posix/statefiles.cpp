// The user's state files under the XDG state folder.
#include "platform/statefiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

constexpr const char* packageFolder = "vexa-lab";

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
bool makeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info{};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

bool writableFile(const char* name, std::string& path) {
  std::string folder;
  if (!folderOf(folder) || !makeFolders(folder)) return false;
  path = folder + "/" + name;
  return true;
}

}  // namespace

bool stateFilePath(const char* name, std::string& path) {
  std::string folder;
  if (!folderOf(folder)) return false;
  path = folder + "/" + name;
  return true;
}

bool readStateFile(const char* name, std::string& text) {
  std::string path;
  if (!stateFilePath(name, path)) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  text.clear();
  char block[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(block, size_t(n));
  }
  close(fd);
  return ok;
}

bool appendStateFile(const char* name, const char* data, size_t length) {
  std::string path;
  if (!writableFile(name, path)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, data, length);
  return close(fd) == 0 && ok;
}

bool replaceStateFile(const char* name, const char* data, size_t length) {
  std::string path;
  if (!writableFile(name, path)) return false;
  const std::string temporary = path + ".new";
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data, length);
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace platform
