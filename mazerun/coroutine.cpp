// Coroutine transfers between records, on the platform's contexts: who is current, what the
// resumed routine receives, and the checks that keep a transfer from landing nowhere.
#include "mazerun/coroutine.h"

#include <cstdio>
#include <cstdlib>

namespace mazerun {

namespace {

struct Transfers {
  CoroutineRecord* current = nullptr;
  // Handed from the transferring code to the resumed one: the caller's record, or nullptr.
  CoroutineRecord* delivered = nullptr;
};
Transfers transfers;

[[noreturn]] void fatal(const char* message) {
  std::fputs(message, stderr);
  std::abort();
}

// A record without a context of its own is the main program's: it runs on the program's stack.
platform::CoroutineContext* contextOf(CoroutineRecord* record) {
  return record->context != nullptr ? record->context : platform::mainCoroutineContext();
}

CoroutineRecord* transfer(CoroutineRecord* target, bool giveCaller, bool finishing) {
  CoroutineRecord* self = transfers.current;
  if (!self) fatal("coroutine transfer without a current record\n");
  self->resumable = !finishing;
  if (!target->resumable) fatal("coroutine transfer to a record that cannot be resumed\n");
  transfers.delivered = giveCaller ? self : nullptr;
  transfers.current = target;
  // Saving and at once resuming the same state leaves everything as it is.
  if (target == self) return transfers.delivered;
  if (finishing) {
    platform::CoroutineContext* finished = self->context;
    self->context = nullptr;
    platform::finishCoroutineContext(finished, contextOf(target));
  }
  platform::switchCoroutineContext(contextOf(self), contextOf(target));
  // Resumed: whoever transferred here set what is delivered.
  return transfers.delivered;
}

void firstRun(void* argument) {
  auto* self = static_cast<CoroutineRecord*>(argument);
  self->entry(transfers.delivered, self->values);
  fatal("a coroutine's entry routine returned\n");
}

}  // namespace

void setCurrentCoroutine(CoroutineRecord* record) { transfers.current = record; }

CoroutineRecord* currentCoroutine() { return transfers.current; }

bool prepareCoroutine(CoroutineRecord& record, CoroutineEntry entry, CoroutineValues values,
                      std::size_t stackBytes) {
  platform::CoroutineContext* context =
      platform::createCoroutineContext(firstRun, &record, stackBytes);
  if (context == nullptr) return false;
  record.context = context;
  record.entry = entry;
  record.values = values;
  record.resumable = true;
  return true;
}

void releaseCoroutine(CoroutineRecord& record) {
  if (&record == transfers.current) fatal("a running coroutine cannot release its own stack\n");
  platform::releaseCoroutineContext(record.context);
  record.context = nullptr;
  record.resumable = false;
}

CoroutineRecord* resumeCoroutine(CoroutineRecord* target) { return transfer(target, true, false); }

CoroutineRecord* resumeFixedCoroutine(CoroutineRecord* target) {
  return transfer(target, false, false);
}

void finishCoroutine(CoroutineRecord* target) {
  if (target == transfers.current || !transfers.current->context)
    fatal("finishCoroutine needs another target\n");
  transfer(target, true, true);
  fatal("a finished coroutine was resumed\n");
}

}  // namespace mazerun
