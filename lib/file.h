// The buffered file record: a file read or written in 512-byte blocks, so the operating system is
// called once per block. VEXDB's command files (reading) and capture files (writing) use it.
//
//   FileRecord f;
//   uint16_t code;
//   if (fileOpen("prog.cmd", f, fileReadMode, &code)) {
//     for (FileByte b = fileGetByte(f); b.delivered; b = fileGetByte(f)) use(b.byte);
//     fileClose(f);
//   }
//
// Every operation returns false on failure with *code (when given): the operating system's code
// (the DOS codes of platform/files.h where one fits), platform::invalidFunction for fileOpen with
// another mode than the two below, platform::accessDenied for an operation on a record of the
// wrong mode, platform::invalidHandle for a flush or close of a record of neither mode.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace lib {

constexpr uint16_t fileReadMode = 0;
constexpr uint16_t fileWriteMode = 1;

struct FileRecord {
  uint16_t handle = 0;  // 0: none; a record with handle 0 is never closed
  uint16_t mode = fileReadMode;  // any other value than the two modes makes every operation fail
  // Reading: position in buffer of the byte delivered last (511 before the first fill).
  // Writing: number of bytes waiting in buffer.
  uint16_t index = 0;
  int16_t remaining = 0;  // reading: bytes of buffer still to deliver; negative after the end
  uint8_t buffer[512] = {};
};

struct FileByte {
  uint8_t byte = 0;
  bool delivered = false;  // false: end of file, or a failure
  bool failed = false;
  uint16_t error = 0;
};

// Opens an existing file for reading (mode 0) or writing (mode 1, from its start).
bool fileOpen(const char* name, FileRecord& record, uint16_t mode, uint16_t* code = nullptr);
// Creates the file, or empties an existing one, for writing.
bool fileCreate(const char* name, FileRecord& record, uint16_t* code = nullptr);
// The next byte, or the end of the file (reported again at every later call), or a failure.
FileByte fileGetByte(FileRecord& record);
bool filePutByte(FileRecord& record, uint8_t byte, uint16_t* code = nullptr);
// Appends `length` bytes, as filePutByte of each would, copying runs into the buffer. A failed
// write leaves *code with its code and the rest is still offered, as to filePutByte.
bool fileWrite(FileRecord& record, const uint8_t* data, std::size_t length,
               uint16_t* code = nullptr);
// Writes the bytes waiting in a writing record; nothing to do for a reading one.
bool fileFlush(FileRecord& record, uint16_t* code = nullptr);
// Flushes a writing record (a failed flush leaves the file open) and closes the file.
bool fileClose(FileRecord& record, uint16_t* code = nullptr);
// True when name is the file open in the record (the same file, under whatever name).
bool fileIsNamed(const FileRecord& record, const char* name);
// Closes the file without writing the bytes waiting in a writing record: for a file that takes
// no more (a full disk), whose waiting bytes are lost either way.
bool fileDiscard(FileRecord& record, uint16_t* code = nullptr);

}  // namespace lib
