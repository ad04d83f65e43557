// Coroutine transfers: routines with stacks of their own that pass control to one another by
// explicit transfers. There is no scheduler: the routine that gives up control names the next.
//
//   CoroutineRecord mainRecord{}, worker{};
//   setCurrentCoroutine(&mainRecord);          // once, before the first transfer
//   prepareCoroutine(worker, work, {{x, y, d, 0}, nullptr});
//   resumeCoroutine(&worker);                  // returns when someone transfers back here
//
// A transfer suspends the running routine inside the transfer call and resumes the target where
// it was suspended (or at its entry routine, the first time). Records are plain storage owned by
// the program; prepareCoroutine gives a record a context with a private stack (with a guard page
// below it, so an overflow traps: platform/coroutine.h), releaseCoroutine or finishCoroutine
// takes it back. An entry routine never returns: a coroutine ends by never being resumed again
// (release its stack from elsewhere) or by finishCoroutine. Signals stay blocked for the whole of
// a transfer and each coroutine resumes with its own signal mask. Single-threaded use only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/coroutine.h"

namespace mazerun {

struct CoroutineRecord;

// The working values the owner hands to a coroutine for its first run.
struct CoroutineValues {
  uint16_t words[4];
  void* data;
};

// caller: the record of the routine that resumed this one with resumeCoroutine (nullptr after
// resumeFixedCoroutine). The routine must not return.
using CoroutineEntry = void (*)(CoroutineRecord* caller, CoroutineValues values);

constexpr std::size_t coroutineStackBytes = 256 * 1024;

struct CoroutineRecord {
  // Untouched by the transfers; the first byte may serve the owner as an active flag.
  uint8_t link[4];
  // The context and its private stack (none for the main program's record, which runs on the
  // program's own stack).
  platform::CoroutineContext* context;
  // The resume point of the first run and what it receives.
  CoroutineEntry entry;
  CoroutineValues values;
  bool resumable;  // prepared, or holding state saved by a transfer
  // Bookkeeping that the transfers leave alone.
  uint16_t processNumber;
  uint16_t creationTime[2];
  uint16_t creationDate[2];
  uint32_t dispatchCount;
};

// Makes `record` the current record: the one that receives the running code's state at its next
// transfer. The main program calls it once with a record of its own.
void setCurrentCoroutine(CoroutineRecord* record);
CoroutineRecord* currentCoroutine();

// Gives the record a fresh private stack of at least `stackBytes`, the entry
// routine and its initial values; signals as they are now. The other fields are left alone.
// False, with the record unchanged, when no memory is left for the stack.
bool prepareCoroutine(CoroutineRecord& record, CoroutineEntry entry, CoroutineValues values,
                      std::size_t stackBytes = coroutineStackBytes);

// Releases the stack of a coroutine that is not running; it must not be resumed afterwards.
void releaseCoroutine(CoroutineRecord& record);

// Saves the running code in the current record, makes the target current and resumes it; the
// target receives the record just saved. Returns when this code is resumed: the record of the
// routine that resumed it with resumeCoroutine, or nullptr after resumeFixedCoroutine.
CoroutineRecord* resumeCoroutine(CoroutineRecord* target);

// The same, with the target named at the call site; the target does not receive the caller.
CoroutineRecord* resumeFixedCoroutine(CoroutineRecord* target);

// Ends the running coroutine: transfers to the target as resumeCoroutine does and releases the
// finished coroutine's stack once control has left it. Its record must not be resumed again.
[[noreturn]] void finishCoroutine(CoroutineRecord* target);

// Private stacks that exist now (for leak checks).
inline std::size_t coroutineStacksInUse() { return platform::coroutineStacksInUse(); }

}  // namespace mazerun
