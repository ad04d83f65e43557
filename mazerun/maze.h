// MAZERUN's maze: the random numbers, the grid, generation by a swarm of digger coroutines that a
// pacer coroutine holds to one pass per timer tick, and the depth-first solver, all drawn by
// writing character and attribute pairs straight into an 80 x 25 text screen.
//
//   mazeSetUp(seed, platform::screenMemory());  // grid, screen fill, exit marker, entrance
//   MazeGeneration run = generateMaze();         // returns when the digging has ended
//   bool found = solveFrom(1, 3);                // colours the search, stars on the path
//
// runMazerun() is the whole program between startProgram and endProgram, heapInit included. The
// grid and the screen pointer are global to the module.
#pragma once
#include <cstdint>

namespace mazerun {

constexpr int mazeColumns = 82;  // x = 0..81, columns 0 and 81 are boundary
constexpr int mazeRows = 27;     // y = 0..26, rows 0 and 26 are boundary

constexpr uint16_t cellSolid = 0;
constexpr uint16_t cellOpen = 1;
constexpr uint16_t cellBoundary = 2;  // also: explored by the solver

constexpr uint8_t blockGlyph = 219;
constexpr uint8_t attrSolid = 0x01;     // blue on black
constexpr uint8_t attrOpen = 0x0E;      // yellow on black
constexpr uint8_t attrExplored = 0x0B;  // light cyan on black
constexpr uint8_t attrPath = 0x4E;      // yellow on red, with "*"

// How each kind of cell is drawn: character and attribute.
struct CellLook {
  uint8_t glyph;
  uint8_t attribute;
};
struct MazeLooks {
  CellLook solid, open, explored, path;
};
// The colour screen tells the kinds apart by colour alone; a monochrome display shows only
// intensity and reverse video, so there each kind has a glyph of its own: the full block, a
// blank, the light shade and the star.
constexpr MazeLooks colourLooks{{blockGlyph, attrSolid}, {blockGlyph, attrOpen},
                                {blockGlyph, attrExplored}, {'*', attrPath}};
constexpr MazeLooks monochromeLooks{{blockGlyph, 0x07}, {' ', 0x07}, {0xB0, 0x07}, {'*', 0x0F}};

constexpr int entranceX = 1, entranceY = 3;
constexpr int exitX = 80, exitY = 24;

// The random state and its generator.
void setRandomState(uint16_t seed);
uint16_t nextRandom();

// The seed of a typed line: decToInt's value; when it reports overflow, the typed number taken
// modulo 65536.
uint16_t seedFromLine(const char* line);

// Sets the random state, the grid (boundary ring, entrance open, the rest solid) and fills the
// screen (2000 cells, 4000 bytes) with solid cells, the exit marker and the entrance, drawing
// every cell from then on with `looks`.
void mazeSetUp(uint16_t seed, uint8_t* screen, const MazeLooks& looks = colourLooks);

// The cell at (x, y); positions outside the grid count as boundary.
uint16_t mazeCell(int x, int y);

struct MazeGeneration {
  bool started;        // false when no memory was left for the first stacks
  uint16_t openCells;  // open cells when digging ended, the entrance included
  uint32_t passes;     // pacer passes, one per tick
  uint16_t peakActive; // most slots active at once, pacer included
  bool stalled;        // ended because 32 passes in a row opened no cell
};

// Runs the diggers and the pacer from the entrance until every digger is walled in, or until 32
// passes in a row open no cell (the random state has then fallen into a cycle on which no digger
// turns or branches again, so nothing would ever change). Every stack is released on return.
MazeGeneration generateMaze();

// Depth-first search from (x, y) for the exit: explored cells take the explored look (light
// cyan), the cells of the path found the path's (stars).
bool solveFrom(int x, int y);

// Prompt for the seed, generation, key, solution, key, text mode; returns the exit status.
int runMazerun();

}  // namespace mazerun
