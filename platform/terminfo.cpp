// The terminfo lookup: find the compiled description of TERM and read its cursor addressing.
#include "platform/terminfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"

namespace platform {
namespace {

constexpr int legacyMagic = 0432;    // numbers are 16 bits
constexpr int extendedMagic = 01036;  // numbers are 32 bits
constexpr int cursorAddressIndex = 10;  // cup, in the standard order of the string capabilities
constexpr size_t descriptionLimit = 64 * 1024;

int word(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// The folders that the system's terminal libraries search, in their order.
std::vector<std::string> searchFolders() {
  std::vector<std::string> folders;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != 0)
    folders.push_back(own);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0)
    folders.push_back(std::string(home) + "/.terminfo");
  const char* systemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                 "/usr/lib/terminfo"};
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr && *dirs != 0) {
    std::string list = dirs;
    size_t start = 0;
    for (;;) {
      const size_t colon = list.find(':', start);
      const std::string entry =
          list.substr(start, colon == std::string::npos ? colon : colon - start);
      if (entry.empty()) {
        for (const char* f : systemFolders) folders.push_back(f);  // an empty entry: the defaults
      } else {
        folders.push_back(entry);
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const char* f : systemFolders) folders.push_back(f);
  return folders;
}

// The description's bytes; false when there is none in that folder.
bool readDescription(const std::string& path, std::vector<uint8_t>& data) {
  data.resize(descriptionLimit);
  std::size_t length = 0;
  const bool found = host::readWholeFile(path.c_str(), data.data(), data.size(), length);
  data.resize(found ? length : 0);
  return found;
}

}  // namespace

int terminfoHasCursorAddress(const uint8_t* data, size_t length) {
  if (length < 12) return -1;
  const int magic = word(data);
  if (magic != legacyMagic && magic != extendedMagic) return -1;
  const int namesSize = word(data + 2);
  const int boolCount = word(data + 4);
  const int numberCount = word(data + 6);
  const int stringCount = word(data + 8);
  if (namesSize < 0 || boolCount < 0 || numberCount < 0 || stringCount < 0) return -1;
  size_t at = 12 + size_t(namesSize) + size_t(boolCount);
  if (at % 2 != 0) ++at;  // the numbers start on an even byte
  at += size_t(numberCount) * (magic == extendedMagic ? 4 : 2);
  if (stringCount <= cursorAddressIndex) return 0;
  at += size_t(cursorAddressIndex) * 2;
  if (at + 2 > length) return -1;
  return word(data + at) >= 0 ? 1 : 0;  // -1 absent, -2 cancelled
}

bool terminalCanAddressCursor(const char* term) {
  if (term == nullptr || *term == 0 || std::strcmp(term, "dumb") == 0) return false;
  if (std::strchr(term, '/') != nullptr) return true;  // not a name to look up
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(term[0])));
  std::vector<uint8_t> data;
  for (const std::string& folder : searchFolders()) {
    // Folders are named by the first letter, or by its code in hexadecimal on some systems.
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      if (!readDescription(folder + "/" + sub + "/" + term, data)) continue;
      const int found = terminfoHasCursorAddress(data.data(), data.size());
      if (found >= 0) return found == 1;
    }
  }
  return true;
}

}  // namespace platform
