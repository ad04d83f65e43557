// The function table, the truth-table computation and the truth-table printout.
#include "gatelab/functions.h"

#include <cstring>

#include "gatelab/expression.h"
#include "lib/charset.h"
#include "lib/heap.h"
#include "lib/output.h"
#include "lib/text.h"

namespace gatelab {

namespace {

// The module's state: the record being defined, and the stored functions in their order.
struct Functions {
  FunctionRecord work;
  FunctionRecord* head = nullptr;
  // Meaningful only while head is not null; storeFunction tests head before it links through tail.
  FunctionRecord* tail = nullptr;
  int count = 0;
};
Functions functions;

void putDigit(uint8_t value) { lib::putChar(static_cast<uint8_t>('0' + (value & 1))); }

// One row of four entries from `first`, each digit followed by a blank.
void putRow(const uint8_t* first) {
  for (int j = 0; j < 4; ++j) {
    putDigit(first[j]);
    lib::putChar(' ');
  }
}

void putTableRow(const FunctionRecord& r, int row) {
  // Row 2 starts at entry 8, where x3 = 1 and x2 = 0; the same row for # = 1 lies 16 entries
  // further on.
  putRow(&r.truth[4 * row]);
  if (r.sequential) {
    lib::putText("    ");
    putRow(&r.truth[16 + 4 * row]);
  }
  lib::putNewline();
}

// Writes one product for each entry that is 1. Positions fill from 0 upwards, so the highest one
// in use decides how many entries differ: with A and C in positions 0 and 1, n is 4, and later
// entries only repeat these.
void putCanonicalForm(const FunctionRecord& r) {
  int n = 2;
  if (r.letters[3] != '*') {
    n = 16;
  } else if (r.letters[2] != '*') {
    n = 8;
  } else if (r.letters[1] != '*') {
    n = 4;
  }
  lib::putChar(r.name);
  lib::putText(" = ");
  bool first = true;
  for (int i = 0; i < n; ++i) {
    if (r.truth[i] != 1) continue;
    if (!first) lib::putText(" + ");
    first = false;
    for (int k = 0; k < 4; ++k) {
      if (r.letters[k] == '*') continue;
      lib::putChar(r.letters[k]);
      // Bit k of the index is the value of position k: with letters A and B, entry 2 has x0 = 0
      // and x1 = 1 and prints A'B.
      if (((i >> k) & 1) == 0) lib::putChar('\'');
    }
  }
  lib::putText("\r\n\r\n");
}

}  // namespace

uint8_t cellOf(uint8_t symbol) { return symbol == '#' ? 0 : static_cast<uint8_t>(symbol % 32); }

FunctionRecord& workRecord() { return functions.work; }

void fillWorkRecord() {
  const lib::CharSet& seen = seenOperandSet();
  functions.work.next = nullptr;
  functions.work.text = nullptr;
  functions.work.sequential = 0;
  if (lib::charSetHas(seen, '#')) {
    // # has to leave the set before the loop, or it would take up one of the four variable
    // positions.
    lib::charSetRemove(seen, '#');
    functions.work.sequential = 1;
  }
  uint16_t spare = firstSpareCell;
  for (int k = 0; k < 4; ++k) {
    uint8_t symbol = lib::charSetTakeFirst(seen);
    if (symbol != 0) {
      functions.work.letters[k] = symbol;
      functions.work.cells[k] = cellOf(symbol);
    } else {
      functions.work.letters[k] = '*';
      // Each empty position gets its own cell above those of the letters, so the table loops can
      // write it without disturbing an operand. A line using A and C gets cells 1, 3, 27 and 28.
      functions.work.cells[k] = spare++;
    }
  }
  functions.work.name = currentName();
}

void computeTruthTable(FunctionRecord& record, const char* line, uint8_t* cells) {
  // Counts along with the loops and so equals the documented index: c = 1, x2 = 1, x0 = 1 with the
  // rest 0 is entry 21.
  int entry = 0;
  for (uint8_t c = 0; c < 2; ++c) {
    for (uint8_t x3 = 0; x3 < 2; ++x3) {
      for (uint8_t x2 = 0; x2 < 2; ++x2) {
        for (uint8_t x1 = 0; x1 < 2; ++x1) {
          for (uint8_t x0 = 0; x0 < 2; ++x0) {
            cells[0] = c;
            cells[record.cells[0] % cellCount] = x0;
            cells[record.cells[1] % cellCount] = x1;
            cells[record.cells[2] % cellCount] = x2;
            cells[record.cells[3] % cellCount] = x3;
            record.truth[entry++] = evaluateLine(line, cells);
          }
        }
      }
    }
  }
}

void printTruthTable(const FunctionRecord& r) {
  lib::putNewline();
  if (r.sequential) lib::putText("     # = 0       # = 1\r\n");
  lib::putText("    ");
  lib::putChar(r.letters[1]);
  lib::putChar(r.letters[0]);
  if (r.sequential) {
    lib::putText("          ");
    lib::putChar(r.letters[1]);
    lib::putChar(r.letters[0]);
  }
  lib::putNewline();
  lib::putChar(r.letters[3]);
  lib::putChar(r.letters[2]);
  lib::putText("  ");
  putTableRow(r, 0);
  // A third variable is needed for row 1 and a fourth for rows 2 and 3; without them those rows
  // would repeat row 0.
  if (r.letters[2] != '*') {
    lib::putText("    ");
    putTableRow(r, 1);
    if (r.letters[3] != '*') {
      lib::putText("    ");
      putTableRow(r, 2);
      lib::putText("    ");
      putTableRow(r, 3);
    }
  }
  lib::putNewline();
  if (r.sequential) {
    lib::putText("Sequential Circuit (no canonical form given).\r\n\n");
  } else {
    putCanonicalForm(r);
  }
}

bool storeFunction(const FunctionRecord& record, const char* line) {
  // Both blocks are obtained before the list or the name set is touched, so a failure has only the
  // first block to give back.
  auto* stored = static_cast<FunctionRecord*>(lib::heapAlloc(sizeof(FunctionRecord)));
  if (stored == nullptr) return false;
  char* text = lib::textCopy(line);
  if (text == nullptr) {
    lib::heapFree(stored);
    return false;
  }
  std::memcpy(stored, &record, sizeof(FunctionRecord));
  // The copied bytes include the work record's own next and text, which must be replaced before
  // the record is linked.
  stored->next = nullptr;
  stored->text = text;
  if (functions.head == nullptr) {
    functions.head = stored;
  } else {
    functions.tail->next = stored;
  }
  functions.tail = stored;
  ++functions.count;
  // The name can no longer be defined again, but it stays in the separate operand set, so later
  // functions may use it.
  removeName(record.name);
  return true;
}

FunctionRecord* firstFunction() { return functions.head; }

int functionCount() { return functions.count; }

void clearFunctions() {
  while (functions.head != nullptr) {
    // The link is read before the record that holds it is freed. Names removed by storeFunction
    // stay removed here; buildSets is what fills the name set.
    FunctionRecord* next = functions.head->next;
    lib::heapFree(functions.head->text);
    lib::heapFree(functions.head);
    functions.head = next;
  }
  functions.tail = nullptr;
  functions.count = 0;
}

}  // namespace gatelab
