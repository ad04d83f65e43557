#include "lib/file.h"

#include <cstring>

namespace lib {

namespace {

constexpr uint16_t lastIndex = sizeof(FileRecord::buffer) - 1;

bool fail(uint16_t* code, uint16_t value) {
  if (code != nullptr) *code = value;
  return false;
}

FileByte failure(uint16_t error) {
  FileByte b;
  b.failed = true;
  b.error = error;
  return b;
}

FileByte byteOf(uint8_t value) {
  FileByte b;
  b.byte = value;
  b.delivered = true;
  return b;
}

}  // namespace

bool fileOpen(const char* name, FileRecord& record, uint16_t mode, uint16_t* code) {
  record.mode = mode;
  record.index = mode == fileReadMode ? lastIndex : 0;
  record.remaining = 0;
  // A failed open leaves no handle behind, so a reused record never closes a stale one.
  record.handle = 0;
  if (mode != fileReadMode && mode != fileWriteMode) return fail(code, platform::invalidFunction);
  platform::FileCall c = platform::openFile(
      name, mode == fileReadMode ? platform::readAccess : platform::writeAccess);
  if (!c.ok) return fail(code, c.value);
  record.handle = c.value;
  return true;
}

bool fileCreate(const char* name, FileRecord& record, uint16_t* code) {
  record.mode = fileWriteMode;
  record.index = 0;
  record.remaining = 0;
  record.handle = 0;
  platform::FileCall c = platform::createFile(name);
  if (!c.ok) return fail(code, c.value);
  record.handle = c.value;
  return true;
}

FileByte fileGetByte(FileRecord& record) {
  if (record.mode != fileReadMode) return failure(platform::accessDenied);
  uint16_t i = static_cast<uint16_t>(record.index + 1);
  if (i <= lastIndex) {
    // Held at -1 once the end is reached, so no number of further calls can wrap it.
    if (record.remaining <= 0) {
      record.remaining = -1;
      return FileByte{};
    }
    --record.remaining;
    record.index = i;
    return byteOf(record.buffer[i]);
  }
  platform::FileCall c = platform::readFile(record.handle, record.buffer, sizeof record.buffer);
  if (!c.ok) return failure(c.value);
  record.remaining = static_cast<int16_t>(c.value - 1);
  if (c.value == 0) return FileByte{};
  record.index = 0;
  return byteOf(record.buffer[0]);
}

bool filePutByte(FileRecord& record, uint8_t byte, uint16_t* code) {
  if (record.mode != fileWriteMode) return fail(code, platform::accessDenied);
  if (record.index > lastIndex) record.index = lastIndex;
  record.buffer[record.index] = byte;
  if (record.index < lastIndex) {
    ++record.index;
    return true;
  }
  // Full: write the block; on failure index stays at the last byte, which the next byte replaces.
  // Nothing waits while the block is being written (see platform::addSignalFlush).
  record.index = 0;
  platform::FileCall c =
      platform::writeFile(record.handle, record.buffer, sizeof record.buffer);
  if (!c.ok) {
    record.index = lastIndex;
    return fail(code, c.value);
  }
  return true;
}

bool fileWrite(FileRecord& record, const uint8_t* data, std::size_t length, uint16_t* code) {
  if (record.mode != fileWriteMode) return fail(code, platform::accessDenied);
  bool ok = true;
  while (length > 0) {
    if (record.index > lastIndex) record.index = lastIndex;
    // Up to the last byte of the buffer the bytes are only copied; the last one writes the block.
    const std::size_t room = lastIndex - record.index;
    const std::size_t n = length < room ? length : room;
    std::memcpy(record.buffer + record.index, data, n);
    record.index = static_cast<uint16_t>(record.index + n);
    data += n;
    length -= n;
    if (length > 0) {
      ok = filePutByte(record, *data++, code) && ok;
      --length;
    }
  }
  return ok;
}

bool fileFlush(FileRecord& record, uint16_t* code) {
  if (record.mode == fileReadMode) return true;
  if (record.mode != fileWriteMode) return fail(code, platform::invalidHandle);
  if (record.index == 0) return true;
  uint16_t count = record.index > sizeof record.buffer ? sizeof record.buffer : record.index;
  const uint16_t waiting = record.index;
  record.index = 0;  // handed to the write (see platform::addSignalFlush)
  platform::FileCall c = platform::writeFile(record.handle, record.buffer, count);
  if (!c.ok) {
    record.index = waiting;
    return fail(code, c.value);
  }
  return true;
}

bool fileClose(FileRecord& record, uint16_t* code) {
  if (record.mode == fileWriteMode) {
    if (!fileFlush(record, code)) return false;
  } else if (record.mode != fileReadMode) {
    return fail(code, platform::invalidHandle);
  }
  if (record.handle == 0) return true;
  platform::FileCall c = platform::closeFile(record.handle);
  // The handle is gone either way: a second close must not reach a descriptor reused since.
  record.handle = 0;
  if (!c.ok) return fail(code, c.value);
  return true;
}

bool fileIsNamed(const FileRecord& record, const char* name) {
  return record.handle != 0 && platform::sameFile(name, record.handle);
}

bool fileDiscard(FileRecord& record, uint16_t* code) {
  if (record.mode == fileWriteMode) record.index = 0;  // nothing left waiting: close skips the write
  return fileClose(record, code);
}

}  // namespace lib
