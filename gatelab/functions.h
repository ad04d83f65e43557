// The function table: one record per defined function, kept in entry order, each with its
// definition text, the four variable positions and its 32-entry truth table.
//
// The dialogue fills the work record from an accepted line (fillWorkRecord, then
// computeTruthTable), may print it (printTruthTable) and then stores a copy (storeFunction).
// Stored records and their texts live until the program ends; walk them with firstFunction()
// and each record's next.
//
// Truth-table index: i = x0 + 2*x1 + 4*x2 + 8*x3 + 16*c, where xk is the value of position k and
// c the value of the clock #.
#pragma once
#include <cstdint>

namespace gatelab {

constexpr int cellCount = 32;       // value cells: 0 = #, 1-26 = A-Z, 27-30 spare, 31 unused
constexpr uint16_t firstSpareCell = 27;
constexpr int tableSize = 32;

struct FunctionRecord {
  FunctionRecord* next;
  char* text;           // the accepted line, upper case, in its own heap block
  uint16_t cells[4];    // value cell of variable positions 0-3
  uint8_t letters[4];   // operand symbol of positions 0-3, or '*' for an empty position
  uint8_t sequential;   // 1 when the definition uses #
  uint8_t name;         // E to Z
  uint8_t truth[tableSize];
};

// The value cell of an operand symbol: # is cell 0, everything else its code modulo 32.
uint8_t cellOf(uint8_t symbol);

// The work record that the dialogue fills for each accepted line.
FunctionRecord& workRecord();

// Fills the work record's positions, sequential flag and name from the last accepted check
// (its seen-operand set is consumed): positions in ascending character code, empty positions
// given the spare cells 27, 28, ... in turn.
void fillWorkRecord();

// Evaluates `line` for all 32 assignments in table order (c outermost, x0 innermost), writing
// c and the positions' values into `cells` before each evaluation.
void computeTruthTable(FunctionRecord& record, const char* line, uint8_t* cells);

// The truth-table printout and canonical form, through putChar.
void printTruthTable(const FunctionRecord& record);

// Appends a heap copy of `record` with a heap copy of `line` to the list and removes the name
// from the name set. False, with nothing changed, when the heap has no room.
bool storeFunction(const FunctionRecord& record, const char* line);

FunctionRecord* firstFunction();
int functionCount();

// Forgets the list and releases its records, for a dialogue run again in the same program (a
// checker that reads one submission after another, tests).
void clearFunctions();

}  // namespace gatelab
