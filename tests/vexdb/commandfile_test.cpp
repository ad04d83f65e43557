// I, C and X over fake file calls that fail on demand: what VEXDB does when a read or a write of
// its files fails.
#include "vexdb/commandfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "lib/heap.h"
#include "lib/output.h"
#include "platform/files.h"

namespace vexdb {

namespace {

constexpr uint16_t theHandle = 9;

struct Fake {
  std::string content;  // what the file to read holds
  size_t readAt = 0;
  bool failReads = false;   // after the content
  bool failWrites = false;
  std::string written;
  int opens = 0, closes = 0;
} fake;

platform::FileCall fakeOpen(const char*, uint16_t) {
  ++fake.opens;
  return {true, theHandle};
}
platform::FileCall fakeCreate(const char*) {
  ++fake.opens;
  return {true, theHandle};
}
platform::FileCall fakeRead(uint16_t, uint8_t* buffer, uint16_t count) {
  size_t n = 0;
  for (; n < count && fake.readAt < fake.content.size(); ++n) buffer[n] = fake.content[fake.readAt++];
  if (n == 0 && fake.failReads) return {false, 5};
  return {true, static_cast<uint16_t>(n)};
}
platform::FileCall fakeWrite(uint16_t, const uint8_t* buffer, uint16_t count) {
  if (fake.failWrites) return {false, 28};
  fake.written.append(reinterpret_cast<const char*>(buffer), count);
  return {true, count};
}
platform::FileCall fakeClose(uint16_t) {
  ++fake.closes;
  return {true, 0};
}
const platform::FileCalls fakeCalls = {fakeOpen, fakeCreate, fakeRead, fakeWrite, fakeClose};

std::string printed;
void record(uint8_t c) { printed += static_cast<char>(c); }

class CommandFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setsid();  // no controlling terminal: the capture's screen output goes nowhere
    lib::heapInit();
  }
  void SetUp() override {
    fake = Fake{};
    printed.clear();
    platform::setFileCallsForTest(&fakeCalls);
    lib::setOutputRoutine({record});
  }
  void TearDown() override {
    closeCommandFiles();
    platform::setFileCallsForTest(nullptr);
    lib::setOutputRoutine(lib::dosOutput);
  }
};

TEST_F(CommandFileTest, FullDiskLosesOutputButNotTheHandle) {
  fake.failWrites = true;
  captureCommand(" cap.txt");
  ASSERT_TRUE(captureActive());
  for (int i = 0; i < 700; ++i) lib::putChar('x');  // more than a block: its write fails, ignored
  endCaptureCommand();
  EXPECT_FALSE(captureActive());
  EXPECT_EQ(lib::getOutputRoutine().put, record);
  EXPECT_EQ(fake.closes, 1);  // released although the waiting bytes could not be written
  EXPECT_EQ(printed, "");     // capture output went to the screen, not the saved routine
}

TEST_F(CommandFileTest, CaptureWritesBlocksAndTheRestAtX) {
  captureCommand("cap.txt");
  std::string text;
  for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 300; ++i) lib::putChar(static_cast<uint8_t>(text[i]));
  lib::putBlock(text.data() + 300, 300);  // a block call: the same bytes, in order
  EXPECT_EQ(fake.written.size(), 512u);
  captureCommand("other.txt");  // already on: nothing happens
  EXPECT_EQ(fake.opens, 1);
  endCaptureCommand();
  EXPECT_EQ(fake.written, text);
  EXPECT_EQ(fake.closes, 1);
  endCaptureCommand();  // already off
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(CommandFileTest, FailedReadEndsTheCommandFileWithCarriageReturn) {
  fake.content = "R\nT";
  fake.failReads = true;
  const lib::InputRoutine before = lib::getInputRoutine();
  inputCommand("cmd.txt");
  ASSERT_TRUE(commandFileActive());
  std::string got;
  for (int i = 0; i < 4; ++i) got += static_cast<char>(lib::getChar().ch);
  EXPECT_EQ(got, "R\rT\r");  // the line feed ends a line, the failure ends the file with a CR
  EXPECT_FALSE(commandFileActive());
  EXPECT_EQ(lib::getInputRoutine(), before);
  EXPECT_TRUE(takeCommandFileEnd());  // once
  EXPECT_FALSE(takeCommandFileEnd());
  EXPECT_EQ(fake.closes, 1);
}

}  // namespace

}  // namespace vexdb
