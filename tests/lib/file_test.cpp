// The buffered file record over real files in a scratch folder.
#include "lib/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lib {

namespace {

class FileRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/vexa-file-XXXXXX";
    // mkdtemp replaces the X's in place, which is why the template is a local array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void writeRaw(const std::string& name, const std::string& data) const {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  std::string readRaw(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string pattern(size_t size) {
    std::string data(size, '\0');
    // Within 256 bytes no value repeats, because 7 is odd, and i / 256 shifts each further run by
    // one: byte 0 is 0, byte 256 is 1793, which is 1 modulo 256, and byte 512 is 2. A block read
    // or written twice or out of order therefore changes the data.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 256);
    return data;
  }

  std::string dir;
};

TEST_F(FileRecordTest, ReadsEveryByteThenReportsTheEndForever) {
  // The sizes lie on and around the 512-byte block limit, where a new block has to be fetched or
  // the end falls exactly on a boundary.
  for (size_t size : {0, 1, 2, 511, 512, 513, 1024, 1500}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string data = pattern(size);
    writeRaw("in", data);
    FileRecord f;
    uint16_t code = 0;
    ASSERT_TRUE(fileOpen(path("in").c_str(), f, 0, &code)) << code;
    EXPECT_NE(f.handle, 0);
    EXPECT_EQ(f.index, 511);
    std::string got;
    FileByte b;
    // b outlives the loop, so the check after it can tell the end of the file from a failed read.
    for (b = fileGetByte(f); b.delivered; b = fileGetByte(f)) got += static_cast<char>(b.byte);
    EXPECT_FALSE(b.failed);
    EXPECT_EQ(got, data);
    // Far more calls than a signed 16-bit count could take without wrapping.
    for (int i = 0; i < 70000; ++i) {
      b = fileGetByte(f);
      // Stops at the first wrong answer, so that the checks below see it and not a later one.
      if (b.delivered || b.failed) break;
    }
    EXPECT_FALSE(b.delivered);
    EXPECT_FALSE(b.failed);
    EXPECT_TRUE(fileClose(f, &code)) << code;
    EXPECT_EQ(f.handle, 0);
  }
}

// Byte by byte (piece 0) or in pieces of fileWrite, the file and the record end up the same.
TEST_F(FileRecordTest, WritesEveryByteInBlocks) {
  // 100 does not divide 512, so a block fills up in the middle of a piece, and 700 passes a block
  // limit within a single call.
  for (size_t piece : {0, 1, 100, 511, 512, 700}) {
    for (size_t size : {0, 1, 511, 512, 513, 1024, 1025}) {
      SCOPED_TRACE("size " + std::to_string(size) + " in pieces of " + std::to_string(piece));
      std::string data = pattern(size);
      // 3000 bytes is longer than any size tried, so old content that survived would show in the
      // final comparison.
      writeRaw("out", std::string(3000, 'x'));  // create empties an existing file
      FileRecord f;
      uint16_t code = 0;
      ASSERT_TRUE(fileCreate(path("out").c_str(), f, &code)) << code;
      if (piece == 0) {
        for (char c : data) ASSERT_TRUE(filePutByte(f, static_cast<uint8_t>(c), &code)) << code;
      } else {
        for (size_t at = 0; at < size; at += piece) {
          const auto* bytes = reinterpret_cast<const uint8_t*>(data.data()) + at;
          ASSERT_TRUE(fileWrite(f, bytes, std::min(piece, size - at), &code)) << code;
        }
      }
      EXPECT_EQ(f.index, size % 512);
      // For 1025 bytes the index is 1 and 1024 bytes are in the file. For 512 the index is 0 and
      // the block is already written before the close.
      EXPECT_EQ(readRaw("out").size(), size - size % 512);  // whole blocks only, so far
      ASSERT_TRUE(fileClose(f, &code)) << code;
      EXPECT_EQ(readRaw("out"), data);
    }
  }
}

TEST_F(FileRecordTest, OpenForWritingOverwritesFromTheStart) {
  writeRaw("old", "abcdef");
  FileRecord f;
  // Mode 1 keeps the old content, unlike fileCreate, so the four bytes after the two written ones
  // must survive.
  ASSERT_TRUE(fileOpen(path("old").c_str(), f, 1));
  EXPECT_EQ(f.index, 0);
  filePutByte(f, 'X');
  filePutByte(f, 'Y');
  ASSERT_TRUE(fileFlush(f));
  EXPECT_EQ(f.index, 0);
  ASSERT_TRUE(fileClose(f));
  EXPECT_EQ(readRaw("old"), "XYcdef");
}

TEST_F(FileRecordTest, OperatingSystemRefusalsGiveDosCodes) {
  mkdir(path("folder").c_str(), 0700);
  // Longer than the 255 bytes that common Linux file systems allow for one name.
  const std::string longName(300, 'n');
  struct Row {
    const char* what;
    std::string name;
    bool create;
    uint16_t code;
  } rows[] = {
      {"missing file", path("nothing"), false, 2},
      {"empty name", "", false, 2},
      {"missing folder", path("no/such"), false, 3},
      {"create in missing folder", path("no/such"), true, 3},
      {"a file as folder", path("file/x"), false, 3},
      {"name too long", path(longName), true, 3},
      {"open a folder", path("folder"), false, 5},
      {"create a folder", path("folder"), true, 5},
  };
  // Has to exist before the loop, so that "file/x" runs into a real file and not a missing name.
  writeRaw("file", "x");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FileRecord f;
    // Without a nonzero value here, the check for handle 0 could pass on a record that the refused
    // call never touched.
    f.handle = 77;  // left over from an earlier use of the record
    uint16_t code = 0;
    bool ok = row.create ? fileCreate(row.name.c_str(), f, &code)
                         : fileOpen(row.name.c_str(), f, 0, &code);
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(f.handle, 0);
  }
}

TEST_F(FileRecordTest, NoDescriptorLeftIsTooManyOpenFiles) {
  writeRaw("in", "abc");
  // dup returns the lowest free descriptor number. With 0 to 2 open it gives 3; a limit of 3 then
  // allows only numbers below 3, which are all taken, so the next open must fail.
  int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
  // again without privileges.
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  FileRecord f;
  uint16_t code = 0;
  const bool opened = fileOpen(path("in").c_str(), f, 0, &code);
  // Restored before the checks, so the rest of the process has descriptors again whatever the
  // outcome.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(opened);
  EXPECT_EQ(code, 4);
}

TEST_F(FileRecordTest, WrongModesAreRefused) {
  writeRaw("in", "abc");
  uint16_t code = 0;
  FileRecord f;
  EXPECT_FALSE(fileOpen(path("in").c_str(), f, 2, &code));
  EXPECT_EQ(code, 1);

  ASSERT_TRUE(fileOpen(path("in").c_str(), f, 0));
  EXPECT_FALSE(filePutByte(f, 'x', &code));
  EXPECT_EQ(code, 5);
  // Cleared so that the 5 below must come from fileWrite and not from the call before.
  code = 0;
  EXPECT_FALSE(fileWrite(f, reinterpret_cast<const uint8_t*>("xy"), 2, &code));
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(fileFlush(f));  // nothing to do for a reading record
  EXPECT_TRUE(fileClose(f));

  FileRecord w;
  ASSERT_TRUE(fileCreate(path("out").c_str(), w));
  FileByte b = fileGetByte(w);
  EXPECT_TRUE(b.failed);
  EXPECT_EQ(b.error, 5);
  // Kept so that the file can still be closed at the end, whatever the refused calls leave in the
  // record.
  uint16_t handle = w.handle;
  // A mode that is neither reading nor writing gives code 6, while a valid mode used the wrong way
  // gives 5.
  w.mode = 3;
  EXPECT_FALSE(fileFlush(w, &code));
  EXPECT_EQ(code, 6);
  EXPECT_FALSE(fileClose(w, &code));
  EXPECT_EQ(code, 6);
  EXPECT_TRUE(fileGetByte(w).failed);
  EXPECT_FALSE(filePutByte(w, 'x'));
  w.mode = 1;
  w.handle = handle;
  EXPECT_TRUE(fileClose(w));
}

TEST_F(FileRecordTest, FailedWritesKeepTheBlockAndTheFileOpen) {
  // /dev/full accepts the open and refuses every write with ENOSPC.
  FileRecord f;
  uint16_t code = 0;
  ASSERT_TRUE(fileCreate("/dev/full", f, &code)) << code;
  // These bytes fill positions 0 to 510 and cause no write. The next one completes the block, and
  // only then does the device refuse.
  for (int i = 0; i < 511; ++i) ASSERT_TRUE(filePutByte(f, 'a'));
  EXPECT_FALSE(filePutByte(f, 'b', &code));
  EXPECT_EQ(code, 28);
  EXPECT_EQ(f.index, 511);
  EXPECT_FALSE(filePutByte(f, 'c', &code));  // replaces the last byte and tries again
  EXPECT_EQ(f.buffer[511], 'c');
  EXPECT_EQ(f.index, 511);
  EXPECT_FALSE(fileClose(f, &code));  // the flush fails, so the file stays open
  EXPECT_EQ(code, 28);
  EXPECT_NE(f.handle, 0);
  // With index 0 no bytes are waiting, so the close has nothing to flush and can succeed even on
  // this device.
  f.index = 0;
  EXPECT_TRUE(fileClose(f));

  // In pieces: each byte from the block's last on tries the write again, as filePutByte does.
  ASSERT_TRUE(fileCreate("/dev/full", f, &code)) << code;
  const std::string data = pattern(600);
  code = 0;
  EXPECT_FALSE(fileWrite(f, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &code));
  EXPECT_EQ(code, 28);
  EXPECT_EQ(f.index, 511);
  // Bytes 0 to 510 stay where they were put. Each byte from 511 to 599 lands in the last position
  // in turn, so the final one, data[599], is what remains there.
  EXPECT_EQ(f.buffer[511], static_cast<uint8_t>(data.back()));
  EXPECT_EQ(f.buffer[510], static_cast<uint8_t>(data[510]));
  f.index = 0;
  EXPECT_TRUE(fileClose(f));
}

TEST_F(FileRecordTest, DiscardClosesWithoutWritingTheWaitingBytes) {
  FileRecord f;
  ASSERT_TRUE(fileCreate(path("out").c_str(), f));
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(filePutByte(f, 'a'));  // one block written, 88 wait
  ASSERT_TRUE(fileDiscard(f));
  EXPECT_EQ(f.handle, 0);
  EXPECT_EQ(readRaw("out"), std::string(512, 'a'));

  // On a file that takes no more, the close fails and keeps the file; discarding lets it go.
  ASSERT_TRUE(fileCreate("/dev/full", f));
  // Succeeds because a single byte only waits in the buffer; the refusal comes with the flush in
  // fileClose.
  ASSERT_TRUE(filePutByte(f, 'b'));
  EXPECT_FALSE(fileClose(f));
  EXPECT_NE(f.handle, 0);
  EXPECT_TRUE(fileDiscard(f));
  EXPECT_EQ(f.handle, 0);

  // A reading record closes as usual.
  writeRaw("in", "abc");
  ASSERT_TRUE(fileOpen(path("in").c_str(), f, fileReadMode));
  EXPECT_TRUE(fileDiscard(f));
  EXPECT_EQ(f.handle, 0);
}

}  // namespace

}  // namespace lib
