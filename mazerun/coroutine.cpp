// Coroutine transfers: a small stack switch of our own on x86-64 (the system's swapcontext
// elsewhere), guarded private stacks from mmap, and the address sanitizer told about every stack
// switch.
#include "mazerun/coroutine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define MAZERUN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAZERUN_ASAN 1
#endif
#endif

#ifdef MAZERUN_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#ifndef MAZERUN_UCONTEXT
// Pushes the callee-saved registers and the floating-point control words on the running stack,
// stores the stack position in *save, takes `load` as the stack position and pops the same
// frame from there; its return lands at the target's resume point.
extern "C" void mazerunSwitchStacks(void** save, void* load);
asm(R"(
  .pushsection .text
  .globl mazerunSwitchStacks
  .hidden mazerunSwitchStacks
  .type mazerunSwitchStacks, @function
  .p2align 4
mazerunSwitchStacks:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size mazerunSwitchStacks, .-mazerunSwitchStacks
  .popsection
)");
#endif

namespace {

CoroutineRecord* current = nullptr;
// Handed from the transferring code to the resumed one: the caller's record (or nullptr) and the
// record that gave up control.
CoroutineRecord* delivered = nullptr;
CoroutineRecord* switchedFrom = nullptr;
// The stack of a finished coroutine, released by the code that runs after it.
void* finishedStack = nullptr;
std::size_t finishedStackBytes = 0;
std::size_t stacksInUse = 0;

[[noreturn]] void fatal(const char* message) {
  std::fputs(message, stderr);
  std::abort();
}

std::size_t pageBytes() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

void unmapStack(void* base, std::size_t bytes) {
#ifdef MAZERUN_ASAN
  // Frames left on the stack must not poison whatever is mapped here later.
  ASAN_UNPOISON_MEMORY_REGION(base, bytes);
#endif
  munmap(static_cast<char*>(base) - pageBytes(), bytes + pageBytes());
  --stacksInUse;
}

// Runs first in the resumed code, still with every signal blocked.
void afterSwitch(void* fakeStack) {
#ifdef MAZERUN_ASAN
  const void* bottom = nullptr;
  std::size_t size = 0;
  __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
  if (switchedFrom) {
    switchedFrom->sanitizerStackBottom = bottom;
    switchedFrom->sanitizerStackSize = size;
  }
#else
  (void)fakeStack;
#endif
  if (finishedStack) {
    unmapStack(finishedStack, finishedStackBytes);
    finishedStack = nullptr;
  }
  sigprocmask(SIG_SETMASK, &current->signalMask, nullptr);
}

void startSwitch(CoroutineRecord* self, CoroutineRecord* target, bool finishing) {
#ifdef MAZERUN_ASAN
  __sanitizer_start_switch_fiber(finishing ? nullptr : &self->sanitizerFakeStack,
                                 target->sanitizerStackBottom, target->sanitizerStackSize);
#else
  (void)self;
  (void)target;
  (void)finishing;
#endif
}

CoroutineRecord* transfer(CoroutineRecord* target, bool giveCaller, bool finishing) {
  sigset_t all;
  sigfillset(&all);
  CoroutineRecord* self = current;
  if (!self) fatal("coroutine transfer without a current record\n");
  sigprocmask(SIG_SETMASK, &all, &self->signalMask);
  self->resumable = !finishing;
  if (!target->resumable) fatal("coroutine transfer to a record that cannot be resumed\n");
  delivered = giveCaller ? self : nullptr;
  current = target;
  if (target == self) {
    // Saving and at once resuming the same state leaves everything as it is.
    CoroutineRecord* caller = delivered;
    sigprocmask(SIG_SETMASK, &self->signalMask, nullptr);
    return caller;
  }
  switchedFrom = self;
  if (finishing) {
    finishedStack = self->stackBase;
    finishedStackBytes = self->stackBytes;
    self->stackBase = nullptr;
    self->stackBytes = 0;
  }
  startSwitch(self, target, finishing);
#ifdef MAZERUN_UCONTEXT
  swapcontext(&self->context, &target->context);
#else
  mazerunSwitchStacks(&self->stackPointer, target->stackPointer);
#endif
  // Resumed: whoever transferred here set delivered and switchedFrom.
  CoroutineRecord* caller = delivered;
  afterSwitch(self->sanitizerFakeStack);
  return caller;
}

void firstRun() {
  afterSwitch(nullptr);
  CoroutineRecord* self = current;
  self->entry(delivered, self->values);
  fatal("a coroutine's entry routine returned\n");
}

}  // namespace

void setCurrentCoroutine(CoroutineRecord* record) { current = record; }

CoroutineRecord* currentCoroutine() { return current; }

bool prepareCoroutine(CoroutineRecord& record, CoroutineEntry entry, CoroutineValues values,
                      std::size_t stackBytes) {
  const std::size_t page = pageBytes();
  const std::size_t bytes = (stackBytes + page - 1) / page * page;
  void* mapping = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return false;
  // The lowest page is the guard: a stack that grows past its end traps there.
  if (mprotect(mapping, page, PROT_NONE) != 0) {
    munmap(mapping, bytes + page);
    return false;
  }
  char* base = static_cast<char*>(mapping) + page;
#ifdef MAZERUN_UCONTEXT
  if (getcontext(&record.context) != 0) {
    munmap(mapping, bytes + page);
    return false;
  }
  record.context.uc_stack.ss_sp = base;
  record.context.uc_stack.ss_size = bytes;
  record.context.uc_link = nullptr;
  // Signals stay blocked until firstRun restores the record's mask.
  sigfillset(&record.context.uc_sigmask);
  makecontext(&record.context, firstRun, 0);
#else
  // The frame that mazerunSwitchStacks pops: control words (MXCSR 1F80h, x87 037Fh), six zero
  // registers, firstRun as the return address, and a zero where firstRun's caller would have
  // left its return address (so firstRun starts with the stack aligned as after a call).
  auto* slot = reinterpret_cast<uint64_t*>(base + bytes);
  *--slot = 0;
  *--slot = reinterpret_cast<uint64_t>(&firstRun);
  for (int i = 0; i < 6; ++i) *--slot = 0;
  *--slot = 0x0000037F00001F80ull;
  record.stackPointer = slot;
#endif
  ++stacksInUse;
  record.stackBase = base;
  record.stackBytes = bytes;
  record.entry = entry;
  record.values = values;
  sigprocmask(SIG_SETMASK, nullptr, &record.signalMask);
  record.sanitizerStackBottom = record.stackBase;
  record.sanitizerStackSize = bytes;
  record.sanitizerFakeStack = nullptr;
  record.resumable = true;
  return true;
}

void releaseCoroutine(CoroutineRecord& record) {
  if (&record == current) fatal("a running coroutine cannot release its own stack\n");
  if (record.stackBase) unmapStack(record.stackBase, record.stackBytes);
  record.stackBase = nullptr;
  record.stackBytes = 0;
  record.resumable = false;
}

CoroutineRecord* resumeCoroutine(CoroutineRecord* target) { return transfer(target, true, false); }

CoroutineRecord* resumeFixedCoroutine(CoroutineRecord* target) {
  return transfer(target, false, false);
}

void finishCoroutine(CoroutineRecord* target) {
  if (target == current || !current->stackBase) fatal("finishCoroutine needs another target\n");
  transfer(target, true, true);
  fatal("a finished coroutine was resumed\n");
}

std::size_t coroutineStacksInUse() { return stacksInUse; }
