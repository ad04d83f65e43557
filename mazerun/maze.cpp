// The maze: set-up, digger and pacer coroutines over a table of 32 slots, the solver, and the
// program's flow.
#include "mazerun/maze.h"

#include "lib/heap.h"
#include "lib/input.h"
#include "lib/output.h"
#include "lib/text.h"
#include "mazerun/coroutine.h"
#include "platform/screen.h"
#include "platform/tick.h"

namespace mazerun {

namespace {

constexpr int slotCount = 32;
constexpr int pacerSlot = 1;
// Passes in a row without a new cell after which digging can no longer change anything.
constexpr int stallPasses = 32;

enum Direction : uint16_t { up = 0, down = 1, right = 2, left = 3 };

// The module's state: the maze and where it is drawn, the coroutine slots, and the figures of
// the generation.
struct Maze {
  uint16_t randomState = 0;
  uint16_t grid[mazeRows][mazeColumns] = {};
  uint8_t* screen = nullptr;
  MazeLooks looks = colourLooks;

  CoroutineRecord slots[slotCount] = {};
  CoroutineRecord mainRecord = {};
  int activeCount = 0;
  int currentSlot = 0;

  // Generation figures, kept by the diggers and the pacer.
  uint16_t openCells = 0;
  uint16_t openAtLastPass = 0;
  int idlePasses = 0;
  MazeGeneration figures{};
};
Maze maze;

bool active(int slot) { return maze.slots[slot].link[0] != 0; }
void setActive(int slot, bool on) { maze.slots[slot].link[0] = on ? 1 : 0; }

void draw(int x, int y, CellLook look) {
  uint8_t* cell = maze.screen + ((y - 1) * platform::screenColumns + (x - 1)) * 2;
  cell[0] = look.glyph;
  cell[1] = look.attribute;
}

// True when the 2-deep, 3-wide block beyond (x, y) in direction d is all solid: the cell to be
// opened, the one beyond it and the side neighbours of both.
bool openAhead(int x, int y, uint16_t d) {
  for (int depth = 1; depth <= 2; ++depth)
    for (int side = -1; side <= 1; ++side) {
      uint16_t cell = 0;
      switch (d) {
        case up: cell = mazeCell(x + side, y - depth); break;
        case down: cell = mazeCell(x + side, y + depth); break;
        case right: cell = mazeCell(x + depth, y + side); break;
        default: cell = mazeCell(x - depth, y + side); break;
      }
      if (cell != cellSolid) return false;
    }
  return true;
}

bool roomToBranch(int x, int y, uint16_t d) {
  auto solidRun = [](int x0, int y0, int dx, int dy) {
    for (int i = -1; i <= 1; ++i)
      if (mazeCell(x0 + i * dx, y0 + i * dy) != cellSolid) return false;
    return true;
  };
  if (d == right || d == left) return solidRun(x, y + 2, 1, 0) || solidRun(x, y - 2, 1, 0);
  return solidRun(x + 2, y, 0, 1) || solidRun(x - 2, y, 0, 1);
}

uint16_t chooseDirection(int x, int y, uint16_t d) {
  const bool across = d == right || d == left;
  const uint16_t first = across ? up : right;  // up/down across a horizontal run, else right/left
  const bool firstOpen = openAhead(x, y, first);
  const bool secondOpen = openAhead(x, y, first + 1);
  if (firstOpen && secondOpen) return static_cast<uint16_t>((nextRandom() & 1) + first);
  if (firstOpen) return first;
  if (secondOpen) return static_cast<uint16_t>(first + 1);
  const uint16_t opposite = d ^ 1;
  return openAhead(x, y, opposite) ? opposite : d;
}

CoroutineRecord* nextActiveSlot() {
  do maze.currentSlot = (maze.currentSlot + 1) % slotCount;
  while (!active(maze.currentSlot));
  return &maze.slots[maze.currentSlot];
}

void digger(CoroutineRecord*, CoroutineValues values);

bool startDigger(int slot, int x, int y, uint16_t d) {
  CoroutineValues values{{static_cast<uint16_t>(x), static_cast<uint16_t>(y), d, 0}, nullptr};
  if (!prepareCoroutine(maze.slots[slot], digger, values)) return false;
  setActive(slot, true);
  return true;
}

void branch(int x, int y, uint16_t d) {
  int slot = 0;
  while (active(slot)) ++slot;
  ++maze.activeCount;
  // Without memory for its stack the new digger is simply not born.
  if (!startDigger(slot, x, y, d)) --maze.activeCount;
  if (maze.activeCount > maze.figures.peakActive)
    maze.figures.peakActive = static_cast<uint16_t>(maze.activeCount);
}

void digger(CoroutineRecord*, CoroutineValues values) {
  int x = values.words[0];
  int y = values.words[1];
  uint16_t d = values.words[2];
  for (;;) {
    if (!openAhead(x, y, up) && !openAhead(x, y, down) && !openAhead(x, y, right) &&
        !openAhead(x, y, left)) {
      --maze.activeCount;
      setActive(maze.currentSlot, false);
      finishCoroutine(nextActiveSlot());
    }
    if (openAhead(x, y, d)) {
      switch (d) {
        case up: --y; break;
        case down: ++y; break;
        case right: ++x; break;
        default: --x; break;
      }
      maze.grid[y][x] = cellOpen;
      draw(x, y, maze.looks.open);
      ++maze.openCells;
    }
    if ((nextRandom() & 3) == 0) d = chooseDirection(x, y, d);
    if ((nextRandom() & 3) == 0 && roomToBranch(x, y, d) && maze.activeCount < slotCount)
      branch(x, y, chooseDirection(x, y, d));
    resumeCoroutine(nextActiveSlot());
  }
}

// Ends every digger still in the table (none of them is running: the pacer is).
void stopDiggers() {
  for (int slot = 0; slot < slotCount; ++slot)
    if (slot != pacerSlot && active(slot)) {
      setActive(slot, false);
      releaseCoroutine(maze.slots[slot]);
      --maze.activeCount;
    }
}

void pacer(CoroutineRecord*, CoroutineValues) {
  for (;;) {
    // Sleeps until the next tick; the screen is brought up to date meanwhile.
    platform::waitForTickChange(platform::tickCount());
    ++maze.figures.passes;
    if (maze.openCells == maze.openAtLastPass) {
      ++maze.idlePasses;
    } else {
      maze.idlePasses = 0;
      maze.openAtLastPass = maze.openCells;
    }
    if (maze.idlePasses >= stallPasses && maze.activeCount > 1) {
      maze.figures.stalled = true;
      stopDiggers();
    }
    if (maze.activeCount == 1)
      resumeFixedCoroutine(&maze.mainRecord);
    else
      resumeCoroutine(nextActiveSlot());
  }
}

}  // namespace

void setRandomState(uint16_t seed) { maze.randomState = seed; }

uint16_t nextRandom() {
  const uint16_t s = maze.randomState;
  const uint16_t mixed = s ^ 0x55AA;
  const unsigned turn = (s & 7u) + 4;
  const uint16_t rotated = static_cast<uint16_t>((mixed << turn) | (mixed >> (16 - turn)));
  maze.randomState = static_cast<uint16_t>((rotated ^ s) + 1);
  return maze.randomState;
}

uint16_t seedFromLine(const char* line) {
  bool overflow = false;
  uint16_t seed = static_cast<uint16_t>(lib::decToInt(line, &overflow));
  if (!overflow) return seed;
  const char* p = line;
  const bool negative = *p == '-';
  if (negative) ++p;
  uint16_t wrapped = 0;
  for (; *p >= '0' && *p <= '9'; ++p) wrapped = static_cast<uint16_t>(wrapped * 10 + (*p - '0'));
  return negative ? static_cast<uint16_t>(0u - wrapped) : wrapped;
}

void mazeSetUp(uint16_t seed, uint8_t* screenCells, const MazeLooks& cellLooks) {
  setRandomState(seed);
  maze.screen = screenCells;
  maze.looks = cellLooks;
  for (int y = 0; y < mazeRows; ++y)
    for (int x = 0; x < mazeColumns; ++x)
      maze.grid[y][x] =
          x == 0 || y == 0 || x == mazeColumns - 1 || y == mazeRows - 1 ? cellBoundary : cellSolid;
  maze.grid[entranceY][entranceX] = cellOpen;
  for (int i = 0; i < platform::screenRows * platform::screenColumns; ++i) {
    maze.screen[2 * i] = maze.looks.solid.glyph;
    maze.screen[2 * i + 1] = maze.looks.solid.attribute;
  }
  draw(exitX, exitY, maze.looks.path);
  draw(entranceX, entranceY, maze.looks.open);
}

uint16_t mazeCell(int x, int y) {
  if (x < 0 || y < 0 || x >= mazeColumns || y >= mazeRows) return cellBoundary;
  return maze.grid[y][x];
}

MazeGeneration generateMaze() {
  maze.figures = MazeGeneration{};
  maze.openCells = 1;
  maze.openAtLastPass = 1;
  maze.idlePasses = 0;
  for (CoroutineRecord& slot : maze.slots) slot = CoroutineRecord{};
  maze.mainRecord = CoroutineRecord{};
  setCurrentCoroutine(&maze.mainRecord);
  if (!startDigger(0, entranceX, entranceY, right)) return maze.figures;
  if (!prepareCoroutine(maze.slots[pacerSlot], pacer, {})) {
    releaseCoroutine(maze.slots[0]);
    setActive(0, false);
    return maze.figures;
  }
  setActive(pacerSlot, true);
  maze.activeCount = 2;
  maze.figures.peakActive = 2;
  maze.currentSlot = 0;
  maze.figures.started = true;
  resumeCoroutine(&maze.slots[0]);
  // The pacer handed control back after the last digger; its stack is no longer needed.
  releaseCoroutine(maze.slots[pacerSlot]);
  setActive(pacerSlot, false);
  maze.activeCount = 0;
  maze.figures.openCells = maze.openCells;
  return maze.figures;
}

bool solveFrom(int x, int y) {
  if (x == exitX && y == exitY) return true;
  if (mazeCell(x, y) != cellOpen) return false;
  maze.grid[y][x] = cellBoundary;
  draw(x, y, maze.looks.explored);
  if (solveFrom(x - 1, y) || solveFrom(x, y - 1) || solveFrom(x + 1, y) || solveFrom(x, y + 1)) {
    draw(x, y, maze.looks.path);
    return true;
  }
  return false;
}

int runMazerun() {
  lib::heapInit();
  uint8_t* cells = platform::screenMemory();
  lib::printMessage("Enter a small integer for a random number seed:");
  uint16_t code = 0;
  char* line = lib::readLine(&code);
  if (!line) {
    // End of input (or a failed read) before a seed: nothing to dig.
    lib::putNewline();
    return code == 0 ? 0 : 1;
  }
  const uint16_t seed = seedFromLine(line);
  lib::heapFree(line);
  const bool monochrome = platform::videoGetMode().mode == 7;
  mazeSetUp(seed, cells, monochrome ? monochromeLooks : colourLooks);
  if (!generateMaze().started) {
    platform::videoSetMode(3);
    lib::printMessage("Not enough memory for the diggers\r\n");
    return 1;
  }
  lib::getKey();  // any key, a cursor or function key as one
  solveFrom(entranceX, entranceY);
  lib::getKey();
  platform::videoSetMode(3);
  return 0;
}

}  // namespace mazerun
