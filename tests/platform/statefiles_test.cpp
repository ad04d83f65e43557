// The user's state files on the real file system: where they go, their modes, appending and
// replacing, and places that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/statefiles.h"

namespace {

// Runs the state file functions against a fresh directory under /tmp, which they find only through
// the environment: XDG_STATE_HOME, or HOME when that value is not absolute. SetUp makes the
// directory; TearDown clears XDG_STATE_HOME and deletes the tree, so no test starts with another's
// files.
class StateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array, and root is copied
    // from it only after the call.
    char pattern[] = "/tmp/statefiles-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    std::string command = "rm -rf '" + root + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string root;
};

TEST_F(StateFiles, AppendReadReplace) {
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  std::string path;
  ASSERT_TRUE(platform::stateFilePath("vexdb_history", path));
  EXPECT_EQ(path, root + "/state/vexa-lab/vexdb_history");
  std::string text;
  EXPECT_FALSE(platform::readStateFile("vexdb_history", text));  // not there yet
  ASSERT_TRUE(platform::appendStateFile("vexdb_history", "r\n", 2));
  // The last argument counts bytes without the terminating NUL: "d 100" is 5, plus the newline
  // makes 6.
  ASSERT_TRUE(platform::appendStateFile("vexdb_history", "d 100\n", 6));
  ASSERT_TRUE(platform::readStateFile("vexdb_history", text));
  EXPECT_EQ(text, "r\nd 100\n");
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root + "/state/vexa-lab").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(platform::replaceStateFile("vexdb_history", "t\n", 2));
  ASSERT_TRUE(platform::readStateFile("vexdb_history", text));
  EXPECT_EQ(text, "t\n");
  // Renaming puts a different file at this path, so its mode is checked anew.
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0) << "the new file was renamed into place";
}

TEST_F(StateFiles, DefaultFolderAndUnusablePlaces) {
  const char* home = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer from getenv; afterwards home only tells
  // whether HOME was set at all.
  const std::string savedHome = home ? home : "";
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: the default is used
  std::string path;
  ASSERT_TRUE(platform::stateFilePath("h", path));
  EXPECT_EQ(path, root + "/.local/state/vexa-lab/h");
  // A file where the folder should be: nothing can be written, and nothing says so.
  FILE* blocker = std::fopen((root + "/blocked").c_str(), "w");
  ASSERT_NE(blocker, nullptr);
  std::fclose(blocker);
  // A path below a regular file fails even for root, which permission bits would not ensure.
  setenv("XDG_STATE_HOME", (root + "/blocked").c_str(), 1);
  EXPECT_FALSE(platform::appendStateFile("h", "x\n", 2));
  EXPECT_FALSE(platform::replaceStateFile("h", "x\n", 2));
  std::string text;
  EXPECT_FALSE(platform::readStateFile("h", text));
  // TearDown does not touch HOME, so it is put back here.
  if (home) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
