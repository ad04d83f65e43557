// Fuzz target: arbitrary bytes as VEXDB's standard input, through the whole command loop. Files
// live in memory (a few command files to start with, and whatever C creates), output goes
// nowhere, and a G run stops after a bounded number of instructions, since no one is there to
// press Ctrl-C. After each input the session must have left no heap block, no routine and no
// file behind.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "platform/files.h"
#include "vexdb/commandfile.h"
#include "vexdb/engine.h"
#include "vexdb/shell.h"

namespace {

// ---- an in-memory file system ----

constexpr size_t maxFiles = 8;
constexpr size_t maxFileSize = 16384;
constexpr uint16_t firstHandle = 5;

struct MemoryFile {
  std::string name;
  std::string data;
};
struct OpenFile {
  bool open = false;
  size_t file = 0;
  size_t position = 0;
};

std::vector<MemoryFile> files;
OpenFile handles[4];

const MemoryFile seeds[] = {
    {"p.cmd",
     "A 100\r\nload ax, 5\r\nsub ax, 1\r\nifgt ax, cx, 103\r\nput ax\r\nhalt\r\n\r\nG 100\r\n"},
    {"g.cmd", "a 200\r\nget [bx]\r\ngoto 200\r\n\r\ng 200\r\n12\r\nzz\r\n"},
    {"lf.cmd", "R\nT\nI p.cmd\n"},
    {"c.cmd", "C out.txt\r\nU\r\nD\r\nX\r\nI out.txt\r\nQ"},
};

platform::FileCall fail(uint16_t code) { return {false, code}; }

OpenFile* handleOf(uint16_t handle) {
  if (handle < firstHandle || handle >= firstHandle + std::size(handles)) return nullptr;
  OpenFile& f = handles[handle - firstHandle];
  return f.open ? &f : nullptr;
}

platform::FileCall openIndex(size_t file) {
  for (size_t h = 0; h < std::size(handles); ++h) {
    if (!handles[h].open) {
      handles[h] = OpenFile{true, file, 0};
      return {true, static_cast<uint16_t>(firstHandle + h)};
    }
  }
  return fail(platform::tooManyOpenFiles);
}

size_t findFile(const char* name) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].name == name) return i;
  }
  return files.size();
}

platform::FileCall memoryOpen(const char* name, uint16_t) {
  size_t i = findFile(name);
  if (i == files.size()) return fail(platform::fileNotFound);
  return openIndex(i);
}

platform::FileCall memoryCreate(const char* name) {
  size_t i = findFile(name);
  if (i == files.size()) {
    if (files.size() == maxFiles || *name == 0) return fail(platform::accessDenied);
    files.push_back({name, {}});
  } else {
    files[i].data.clear();
  }
  return openIndex(i);
}

platform::FileCall memoryRead(uint16_t handle, uint8_t* buffer, uint16_t count) {
  OpenFile* f = handleOf(handle);
  if (f == nullptr) return fail(9);
  const std::string& data = files[f->file].data;
  size_t n = 0;
  for (; n < count && f->position < data.size(); ++n)
    buffer[n] = static_cast<uint8_t>(data[f->position++]);
  return {true, static_cast<uint16_t>(n)};
}

platform::FileCall memoryWrite(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  OpenFile* f = handleOf(handle);
  if (f == nullptr) return fail(9);
  std::string& data = files[f->file].data;
  if (f->position + count > maxFileSize) return fail(28);  // the disk is full
  data.resize(std::max(data.size(), f->position + count));
  data.replace(f->position, count, reinterpret_cast<const char*>(buffer), count);
  f->position += count;
  return {true, count};
}

platform::FileCall memoryClose(uint16_t handle) {
  OpenFile* f = handleOf(handle);
  if (f == nullptr) return fail(9);
  f->open = false;
  return {true, 0};
}

const platform::FileCalls memoryFiles = {memoryOpen, memoryCreate, memoryRead, memoryWrite,
                                         memoryClose};

// ---- the session's console ----

const uint8_t* inputData = nullptr;
size_t inputSize = 0;
size_t inputAt = 0;

lib::LineEnds lineEnds;

// As a redirected standard input reads: CR, LF and CR LF each end a line.
lib::InputResult fuzzInput() {
  lib::InputResult r;
  while (inputAt < inputSize) {
    uint8_t c = inputData[inputAt++];
    if (lib::takeLineEndByte(lineEnds, &c)) {
      r.ch = c;
      r.delivered = true;
      break;
    }
  }
  return r;
}

void discard(uint8_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lib::heapInit();
  platform::setFileCallsForTest(&memoryFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  files.assign(std::begin(seeds), std::end(seeds));
  for (OpenFile& f : handles) f = OpenFile{};
  inputData = data;
  inputSize = size;
  inputAt = 0;
  lineEnds = lib::LineEnds{};
  lib::setInputRoutine({fuzzInput});
  lib::setOutputRoutine({discard});
  const uint32_t heapBefore = lib::heapTotalFree();

  auto shell = std::make_unique<vexdb::Shell>();
  shell->runLimit = 2000;  // no keyboard here: G stops after 2000 instructions
  vexdb::runShell(*shell);
  vexdb::closeCommandFiles();

  // What the session took, it gave back.
  if (lib::heapTotalFree() != heapBefore) std::abort();
  // Nothing left on the routine stacks: popping the last routine leaves the defaults.
  if (lib::popInputRoutine().get != fuzzInput || lib::getInputRoutine() != lib::standardInput)
    std::abort();
  if (lib::popOutputRoutine().put != discard || lib::getOutputRoutine() != lib::dosOutput)
    std::abort();
  for (const OpenFile& f : handles) {
    if (f.open) std::abort();
  }
  return 0;
}
