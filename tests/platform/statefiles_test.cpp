// The user's state files on the real file system: where they go, their modes, the part that is
// read and kept, places that are not used, and two writers at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/statefiles.h"

namespace {

constexpr platform::StateFileBound bound{500, 500 * 256};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string numbered(const char* prefix, int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

class StateFiles : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/statefiles-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    folder = root + "/state/vexa-lab";
    path = folder + "/h";
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    std::string command = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void makeFolder() {
    ASSERT_EQ(mkdir((root + "/state").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  std::string root, folder, path;
};

TEST_F(StateFiles, AppendAndRead) {
  std::string where;
  ASSERT_TRUE(platform::stateFilePath("vexdb_history", where));
  EXPECT_EQ(where, folder + "/vexdb_history");
  std::string text;
  EXPECT_FALSE(platform::readStateFile("h", text, bound));  // not there yet
  ASSERT_TRUE(platform::appendStateFile("h", "r\n", 2, bound));
  ASSERT_TRUE(platform::appendStateFile("h", "d 100\n", 6, bound));
  ASSERT_TRUE(platform::readStateFile("h", text, bound));
  EXPECT_EQ(text, "r\nd 100\n");
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(StateFiles, DefaultFolderAndPlacesThatCannotBeWritten) {
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: the default is used
  std::string where;
  ASSERT_TRUE(platform::stateFilePath("h", where));
  EXPECT_EQ(where, root + "/.local/state/vexa-lab/h");
  // A file where a folder above should be: nothing can be written, and nothing says so.
  writeFile(root + "/blocked", "");
  setenv("XDG_STATE_HOME", (root + "/blocked").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(platform::appendStateFile("h", "x\n", 2, bound));
  std::string text;
  EXPECT_FALSE(platform::readStateFile("h", text, bound));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (home) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

// The kept part: the last lines within the last bytes, from the start of a line.
TEST_F(StateFiles, ReadsOnlyTheKeptPart) {
  makeFolder();
  struct Case {
    const char* what;
    std::string file;
    platform::StateFileBound bound;
    std::string kept;
  };
  const Case cases[] = {
      {"fewer lines than kept", "a\nb\n", {3, 100}, "a\nb\n"},
      {"the last lines", "a\nb\nc\nd\n", {2, 100}, "c\nd\n"},
      {"a last line without its end", "a\nb\nc", {2, 100}, "b\nc"},
      {"the line cut by the byte bound is left out", "aaaa\nbb\ncc\n", {10, 7}, "bb\ncc\n"},
      {"no line end within the bytes", std::string(50, 'x'), {10, 20}, ""},
  };
  for (const Case& c : cases) {
    writeFile(path, c.file);
    std::string text;
    EXPECT_TRUE(platform::readStateFile("h", text, c.bound)) << c.what;
    EXPECT_EQ(text, c.kept) << c.what;
  }
}

// A file far bigger than its bound is read in its kept part only, and trimmed when written to;
// one that is only somewhat bigger is left to grow until twice its bound.
TEST_F(StateFiles, TrimsWhenFarOverTheBound) {
  makeFolder();
  // 4 GB of a sparse file with lines at its end.
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(4) << 30), 0);
    const std::string tail = "\n" + numbered("old ", 0, 600);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t(4) << 30), ssize_t(tail.size()));
    close(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  ASSERT_TRUE(platform::readStateFile("h", text, bound));
  EXPECT_EQ(text, numbered("old ", 100, 600));
  ASSERT_TRUE(platform::appendStateFile("h", "new\n", 4, bound));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(readAll(path), numbered("old ", 101, 600) + "new\n");

  // Lines: kept up to twice the bound, then written anew with the bound's lines.
  const platform::StateFileBound few{10, 1000};
  writeFile(path, numbered("", 0, 19));
  ASSERT_TRUE(platform::appendStateFile("h", "19\n", 3, few));
  EXPECT_EQ(readAll(path), numbered("", 0, 20));
  ASSERT_TRUE(platform::appendStateFile("h", "20\n", 3, few));
  EXPECT_EQ(readAll(path), numbered("", 11, 21));
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0) << "the new file was renamed into place";
}

// Places at the file's or the folder's name that are not a regular file or a folder of this user:
// never opened in a way that could wait (a FIFO), never followed, never written; said once.
TEST_F(StateFiles, PlacesThatAreNotUsed) {
  const bool root_user = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(StateFiles&)> make;
    bool folderRefused;
    bool needsRoot;
  };
  const Case cases[] = {
      {"a FIFO", [](StateFiles& t) { ASSERT_EQ(mkfifo(t.path.c_str(), 0600), 0); }, false, false},
      {"a folder", [](StateFiles& t) { ASSERT_EQ(mkdir(t.path.c_str(), 0700), 0); }, false, false},
      {"a link to a file of another user",
       [](StateFiles& t) {
         const std::string other = t.root + "/other";
         writeFile(other, "secret\n");
         if (geteuid() == 0) {
           ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
         }
         ASSERT_EQ(symlink(other.c_str(), t.path.c_str()), 0);
       },
       false, false},
      {"a file of another user",
       [](StateFiles& t) {
         writeFile(t.path, "secret\n");
         ASSERT_EQ(chown(t.path.c_str(), 65534, 65534), 0);
       },
       false, true},
      {"a folder of another user",
       [](StateFiles& t) { ASSERT_EQ(chown(t.folder.c_str(), 65534, 65534), 0); }, true, true},
      {"a FIFO at the folder's name",
       [](StateFiles& t) {
         ASSERT_EQ(rmdir(t.folder.c_str()), 0);
         ASSERT_EQ(mkfifo(t.folder.c_str(), 0600), 0);
       },
       true, false},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && !root_user) continue;
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    makeFolder();
    c.make(*this);
    const std::string refused = c.folderRefused ? folder : path;
    const std::string note = "program: " + refused + " is not " +
                             (c.folderRefused ? "a folder" : "a regular file") +
                             " of this user; it is not used\n";
    struct stat before{};
    ASSERT_EQ(lstat(refused.c_str(), &before), 0);
    testing::internal::CaptureStderr();
    std::string text;
    EXPECT_FALSE(platform::readStateFile("h", text, bound));
    EXPECT_FALSE(platform::appendStateFile("h", "x\n", 2, bound));
    EXPECT_FALSE(platform::appendStateFile("h", "y\n", 2, bound));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), note);
    struct stat after{};
    ASSERT_EQ(lstat(refused.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    if (std::string(c.what).find("link") != std::string::npos) {
      EXPECT_EQ(readAll(root + "/other"), "secret\n");
    }
  }
}

// Random bytes in the file: only the bytes of the kept part are read.
TEST_F(StateFiles, RandomBytes) {
  makeFolder();
  std::mt19937 random(21);
  std::string bytes(2 << 20, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  writeFile(path, bytes);
  std::string text;
  ASSERT_TRUE(platform::readStateFile("h", text, bound));
  EXPECT_LE(text.size(), bound.bytes);
  EXPECT_EQ(text, bytes.substr(bytes.size() - text.size()));
  ASSERT_TRUE(platform::appendStateFile("h", "r\n", 2, bound));
  const std::string trimmed = readAll(path);
  EXPECT_LE(trimmed.size(), bound.bytes + 2);
  EXPECT_EQ(trimmed.substr(trimmed.size() - 2), "r\n");
}

// Two programs appending at once, each its own numbered lines. Running freely, no line is lost
// or doubled and each writer's lines keep their order; taking turns while the file is trimmed
// often, the file ends in the newest lines of both.
TEST_F(StateFiles, TwoWritersAtOnce) {
  makeFolder();
  constexpr int rounds = 200;
  for (const bool turns : {false, true}) {
    SCOPED_TRACE(turns ? "taking turns, trimmed" : "freely");
    const platform::StateFileBound writeBound = turns ? platform::StateFileBound{20, 100000}
                                                      : platform::StateFileBound{1000, 100000};
    unlink(path.c_str());
    int baton[2][2];  // writer w waits on baton[w][0] for its turn
    ASSERT_EQ(pipe(baton[0]), 0);
    ASSERT_EQ(pipe(baton[1]), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
      writers[w] = fork();
      ASSERT_GE(writers[w], 0);
      if (writers[w] == 0) {
        bool ok = true;
        char token = 0;
        for (int i = 0; i < rounds; ++i) {
          if (turns) ok = read(baton[w][0], &token, 1) == 1 && ok;
          const std::string line = std::string(w == 0 ? "A " : "B ") + std::to_string(i) + "\n";
          ok = platform::appendStateFile("h", line.data(), line.size(), writeBound) && ok;
          if (turns) ok = write(baton[1 - w][1], &token, 1) == 1 && ok;
        }
        _exit(ok ? 0 : 1);
      }
    }
    char token = 0;
    ASSERT_EQ(write(baton[0][1], &token, 1), 1);  // A goes first
    for (pid_t writer : writers) {
      int status = 0;
      ASSERT_EQ(waitpid(writer, &status, 0), writer);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (auto& ends : baton) {
      close(ends[0]);
      close(ends[1]);
    }
    const std::vector<std::string> lines = linesOf(readAll(path));
    if (turns) {
      std::vector<std::string> all;
      for (int i = 0; i < rounds; ++i) {
        all.push_back("A " + std::to_string(i));
        all.push_back("B " + std::to_string(i));
      }
      ASSERT_GE(lines.size(), writeBound.lines);
      ASSERT_LE(lines.size(), 2 * writeBound.lines);
      EXPECT_EQ(lines, std::vector<std::string>(all.end() - long(lines.size()), all.end()));
      continue;
    }
    ASSERT_EQ(lines.size(), size_t(2 * rounds));
    for (const char* writer : {"A ", "B "}) {
      int next = 0;
      for (const std::string& line : lines)
        if (line.rfind(writer, 0) == 0) {
          EXPECT_EQ(line, writer + std::to_string(next++));
        }
      EXPECT_EQ(next, rounds) << writer;
    }
  }
}

}  // namespace
