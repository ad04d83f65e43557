/*
 * Checks the maze generator and solver against fixed results, from single random numbers up to
 * whole runs on the in-memory screen. A run goes mazeSetUp, generateMaze, solveFrom, and each step
 * works on what the one before left, so the order matters. The fixture sets a fake clock and reads
 * screen memory back, which lets the tests compare grid, screen and returned counts. A separate
 * search over the dug grid tells which cells the solver could have reached.
 */
#include "mazerun/maze.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mazerun/coroutine.h"
#include "platform/host/memory/memoryhost.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/tick.h"

namespace mazerun {

namespace {

TEST(MazeRandom, SequencesFromSeeds) {
  struct Case {
    uint16_t seed;
    uint16_t expected[4];
  };
  const Case cases[] = {
      {0, {0x5AA6, 0x6A9B, 0xF205, 0xAD4B}},
      {1, {0xB56C, 0x738D, 0x3DC2, 0x27D9}},
  };
  for (const Case& c : cases) {
    setRandomState(c.seed);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(nextRandom(), c.expected[i]) << "seed " << c.seed << " #" << i;
  }
}

// The number is kept modulo 65536: 70000 - 65536 = 4464, and 123456789 - 1883 * 65536 = 52501.
// Text after the digits is ignored, and a line that does not start with a number gives 0.
TEST(MazeSeed, LineToSeed) {
  struct Case {
    const char* line;
    uint16_t seed;
  };
  const Case cases[] = {
      {"5", 5},          {"187 apples", 187}, {"", 0},         {"maze", 0},
      {" 7", 0},  // leading blanks are not skipped: no number
      {"-1", 0xFFFF},    {"32767", 32767},    {"40000", 40000}, {"65535", 65535},
      {"70000", 4464},   {"123456789", 52501},
  };
  for (const Case& c : cases) EXPECT_EQ(seedFromLine(c.line), c.seed) << '"' << c.line << '"';
}

// Every reading of the clock moves on by more than a tick, so the pacer never waits.
constexpr uint64_t fastClockStep = 60'000'000;

struct Cell {
  uint8_t glyph, attribute;
  bool operator==(const Cell&) const = default;
};

class MazeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::memoryhost::setClock(0, fastClockStep);
    platform::screenResetForTest();
    screen = platform::screenMemory();
  }

  // Positions count from 1, with two bytes a cell and 80 cells a row: (1,1) is at offset 0 and
  // (80,25) at (24 * 80 + 79) * 2 = 3998.
  Cell at(int x, int y) const {
    const uint8_t* p = screen + ((y - 1) * 80 + (x - 1)) * 2;
    return {p[0], p[1]};
  }
  // Copies from row 0 and column 0, so cell (x, y) is at index y * mazeColumns + x.
  std::vector<uint16_t> gridCopy() const {
    std::vector<uint16_t> cells;
    for (int y = 0; y < mazeRows; ++y)
      for (int x = 0; x < mazeColumns; ++x) cells.push_back(mazeCell(x, y));
    return cells;
  }
  // Open cells reachable from the entrance through open neighbours.
  static std::vector<bool> reachable(const std::vector<uint16_t>& cells) {
    std::vector<bool> seen(cells.size());
    std::vector<int> todo{entranceY * mazeColumns + entranceX};
    // Cells are marked when pushed, not when popped, so each enters the list at most once and the
    // loop ends.
    seen[todo[0]] = true;
    while (!todo.empty()) {
      const int i = todo.back();
      todo.pop_back();
      // Left, right, up and down as index steps. Nothing checks bounds: the walk relies on open
      // cells keeping off the grid's edge, where a step could leave the vector or wrap into
      // another row.
      for (int step : {-1, 1, -mazeColumns, mazeColumns})
        if (cells[i + step] == cellOpen && !seen[i + step]) {
          seen[i + step] = true;
          todo.push_back(i + step);
        }
    }
    return seen;
  }

  uint8_t* screen = nullptr;
};

Cell cellOf(CellLook look) { return {look.glyph, look.attribute}; }

TEST_F(MazeRun, SeedsGiveTheirMazesAndPaths) {
  // With pathCells 0 the exit is out of reach and the solver visits all it can, for seed 11 all
  // 903 open cells. With a path it may stop early: seed 0 visits 416 of 881 cells, 108 stars and
  // 308 merely explored.
  struct Case {
    uint16_t seed;
    uint16_t openCells;  // entrance included
    int pathCells;       // stars drawn by the solver (the exit marker not counted)
    int explored;        // cells the solver visited: light cyan ones and stars
    uint16_t peakActive;  // slots in use at most, pacer included
    bool stalled;
  };
  const Case cases[] = {
      {0, 881, 108, 416, 22, false},
      {5, 897, 110, 656, 23, false},
      {11, 903, 0, 903, 28, false},
      {124, 898, 102, 492, 32, false},  // the slot table fills up: branches are refused
      // The random state falls into a cycle on which no digger turns or branches again.
      {187, 80, 0, 80, 3, true},
      {255, 79, 0, 79, 2, true},
  };
  // Both looks run the same table, so the counts must not depend on what is drawn.
  for (const bool monochrome : {false, true}) {
    const MazeLooks& looks = monochrome ? monochromeLooks : colourLooks;
    const Cell solid = cellOf(looks.solid), open = cellOf(looks.open),
               explored = cellOf(looks.explored), star = cellOf(looks.path);
    for (const Case& c : cases) {
      SCOPED_TRACE("seed " + std::to_string(c.seed) + (monochrome ? ", monochrome" : ", colour"));
      mazeSetUp(c.seed, screen, looks);
      EXPECT_EQ(at(exitX, exitY), star);
      EXPECT_EQ(at(entranceX, entranceY), open);
      const MazeGeneration run = generateMaze();
      ASSERT_TRUE(run.started);
      EXPECT_EQ(run.openCells, c.openCells);
      EXPECT_EQ(run.stalled, c.stalled);
      EXPECT_EQ(run.peakActive, c.peakActive);
      EXPECT_EQ(coroutineStacksInUse(), 0u);

      // The screen shows the grid; opened cells stay inside rows 1-23 and columns 1-78.
      const std::vector<uint16_t> dug = gridCopy();
      int openCount = 0;
      for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
          const uint16_t cell = mazeCell(x, y);
          if (x == exitX && y == exitY) {
            // The exit is solid in the grid although the screen shows a star, so it stays out of
            // the open count.
            EXPECT_EQ(cell, cellSolid);
            EXPECT_EQ(at(x, y), star);
          } else if (cell == cellOpen) {
            ++openCount;
            EXPECT_EQ(at(x, y), open) << x << "," << y;
            // These bounds count from 1, the comment above from 0. The entrance is exempt because
            // it lies in column 1.
            if (x != entranceX || y != entranceY) {
              EXPECT_TRUE(x >= 2 && x <= 79 && y >= 2 && y <= 24) << x << "," << y;
            }
          } else {
            EXPECT_EQ(cell, cellSolid) << x << "," << y;
            EXPECT_EQ(at(x, y), solid) << x << "," << y;
          }
        }
      EXPECT_EQ(openCount, c.openCells);

      EXPECT_EQ(solveFrom(entranceX, entranceY), c.pathCells > 0);
      const std::vector<bool> canReach = reachable(dug);
      int stars = 0, visited = 0;
      for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
          if (x == exitX && y == exitY) continue;
          const Cell shown = at(x, y);
          const bool reach = canReach[y * mazeColumns + x];
          if (shown == star) ++stars;
          if (shown == star || shown == explored) {
            ++visited;
            EXPECT_TRUE(reach) << x << "," << y;
          } else if (dug[y * mazeColumns + x] == cellOpen) {
            // An open cell may keep its open look only if the solver found the exit and stopped
            // before reaching it.
            EXPECT_TRUE(shown == open && c.pathCells > 0) << x << "," << y;
          }
          // Without a way out the search explores every reachable cell.
          if (c.pathCells == 0 && reach) {
            EXPECT_EQ(shown, explored) << x << "," << y;
          }
        }
      EXPECT_EQ(stars, c.pathCells);
      EXPECT_EQ(visited, c.explored);
      EXPECT_EQ(at(exitX, exitY), star);
      if (c.pathCells > 0) {
        EXPECT_EQ(at(entranceX, entranceY), star);
        EXPECT_EQ(at(exitX - 1, exitY), star);
      }
    }
  }
}

// On a monochrome terminal only intensity, underline, reverse video and blink show: the four
// kinds of cell must still differ there, as the terminal draws them.
TEST(MazeLooks, KindsDifferOnAMonochromeTerminal) {
  const CellLook kinds[] = {monochromeLooks.solid, monochromeLooks.open, monochromeLooks.explored,
                            monochromeLooks.path};
  std::string shown[4];
  // Each kind starts from a fresh state and a blank screen. The first frame's output is thrown
  // away, so shown[k] holds only what the second call writes once the top left cell has changed.
  for (int k = 0; k < 4; ++k) {
    uint8_t cells[platform::screenBytes] = {};
    platform::RenderState state{};
    platform::renderInvalidate(state);
    std::string out;
    const platform::Frame blank{cells, 25, 0, platform::ColourKind::Monochrome, 25, 80, false};
    platform::renderFrame(state, blank, out);
    cells[0] = kinds[k].glyph;
    cells[1] = kinds[k].attribute;
    out.clear();
    platform::renderFrame(state, blank, out);
    shown[k] = out;
  }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(shown[a], shown[b]) << "kinds " << a << " and " << b;
}

TEST_F(MazeRun, StalledSeedEndsWithASingleCorridorAlongTheEntranceRow) {
  mazeSetUp(255, screen);
  generateMaze();
  // Checks both ways: columns 1 to 79 of the entrance row are open and nothing else on the screen
  // is, which gives the 79 open cells listed for seed 255.
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x)
      EXPECT_EQ(mazeCell(x, y) == cellOpen, y == entranceY && x <= 79) << x << "," << y;
}

TEST_F(MazeRun, SameSeedSamePicture) {
  mazeSetUp(0, screen);
  generateMaze();
  solveFrom(entranceX, entranceY);
  const std::string first(reinterpret_cast<char*>(screen), platform::screenBytes);
  // Wiped so that the second run must draw everything itself. The clock is not set back, so the
  // picture must not depend on the time either.
  std::memset(screen, 0, platform::screenBytes);
  mazeSetUp(0, screen);
  generateMaze();
  solveFrom(entranceX, entranceY);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(screen), platform::screenBytes), first);
}

}  // namespace

}  // namespace mazerun
