// Coroutine contexts for the terminal build: a small stack switch of our own on x86-64 (the
// system's swapcontext elsewhere, or with VEXA_UCONTEXT_SWITCH defined), guarded private stacks
// from mmap, and every stack switch told to the address sanitizer and every stack to valgrind.
#include "platform/coroutine.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#if !defined(__x86_64__) || defined(VEXA_UCONTEXT_SWITCH)
#include <ucontext.h>
#define VEXA_UCONTEXT 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VEXA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_ASAN 1
#endif
#endif

#ifdef VEXA_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define VEXA_VALGRIND 1
#endif

#ifndef VEXA_UCONTEXT
// Pushes the callee-saved registers and the floating-point control words on the running stack,
// stores the stack position in *save, takes `load` as the stack position and pops the same
// frame from there; its return lands at the target's resume point.
extern "C" void vexaSwitchStacks(void** save, void* load);
asm(R"(
  .pushsection .text
  .globl vexaSwitchStacks
  .hidden vexaSwitchStacks
  .type vexaSwitchStacks, @function
  .p2align 4
vexaSwitchStacks:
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
  .size vexaSwitchStacks, .-vexaSwitchStacks
  .popsection
)");
#endif

namespace platform {

// A context with a private stack lives at the top of its own mapping:
//   [guard page][stack, growing down ...][this record]
struct CoroutineContext {
  void* mapping;  // nullptr for the main context
  std::size_t mappingBytes;
  CoroutineContextEntry entry;
  void* argument;
  sigset_t signalMask;  // blocked while this context runs
  // The saved stack position; the saved registers and the resume point lie on that stack.
  void* stackPointer;
#ifdef VEXA_UCONTEXT
  ucontext_t machine;
#endif
  // Stack bounds and saved fake stack for the address sanitizer's fiber annotations.
  const void* sanitizerStackBottom;
  std::size_t sanitizerStackSize;
  void* sanitizerFakeStack;
  unsigned valgrindStack;  // valgrind's id of the stack
};

namespace {

struct Coroutines {
  CoroutineContext main{};
  // Handed from the switching code to the resumed one.
  CoroutineContext* switchedFrom = nullptr;
  CoroutineContext* arriving = nullptr;
  // A finished context, released by the code that runs after it.
  CoroutineContext* finished = nullptr;
  std::size_t stacksInUse = 0;
};
Coroutines coroutines;

[[noreturn]] void fatal(const char* message) {
  std::fputs(message, stderr);
  std::abort();
}

std::size_t pageBytes() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

constexpr std::size_t recordBytes = (sizeof(CoroutineContext) + 63) / 64 * 64;

void unmapContext(CoroutineContext* context) {
#ifdef VEXA_VALGRIND
  VALGRIND_STACK_DEREGISTER(context->valgrindStack);
#endif
  void* mapping = context->mapping;
  const std::size_t bytes = context->mappingBytes;
#ifdef VEXA_ASAN
  // Frames left on the stack must not poison whatever is mapped here later.
  ASAN_UNPOISON_MEMORY_REGION(mapping, bytes);
#endif
  munmap(mapping, bytes);
  --coroutines.stacksInUse;
}

// Runs first in the resumed code, still with every signal blocked.
void afterSwitch(CoroutineContext* self, void* fakeStack) {
#ifdef VEXA_ASAN
  const void* bottom = nullptr;
  std::size_t size = 0;
  __sanitizer_finish_switch_fiber(fakeStack, &bottom, &size);
  if (coroutines.switchedFrom != nullptr) {
    coroutines.switchedFrom->sanitizerStackBottom = bottom;
    coroutines.switchedFrom->sanitizerStackSize = size;
  }
#else
  (void)fakeStack;
#endif
  if (coroutines.finished != nullptr) {
    unmapContext(coroutines.finished);
    coroutines.finished = nullptr;
  }
  sigprocmask(SIG_SETMASK, &self->signalMask, nullptr);
}

void firstRun() {
  CoroutineContext* self = coroutines.arriving;
  afterSwitch(self, nullptr);
  self->entry(self->argument);
  fatal("a coroutine's entry routine returned\n");
}

void switchTo(CoroutineContext* from, CoroutineContext* to, bool finishing) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &from->signalMask);
  coroutines.switchedFrom = from;
  coroutines.arriving = to;
  if (finishing) coroutines.finished = from;
#ifdef VEXA_ASAN
  __sanitizer_start_switch_fiber(finishing ? nullptr : &from->sanitizerFakeStack,
                                 to->sanitizerStackBottom, to->sanitizerStackSize);
#endif
#ifdef VEXA_UCONTEXT
  swapcontext(&from->machine, &to->machine);
#else
  vexaSwitchStacks(&from->stackPointer, to->stackPointer);
#endif
  afterSwitch(from, from->sanitizerFakeStack);
}

}  // namespace

CoroutineContext* mainCoroutineContext() { return &coroutines.main; }

CoroutineContext* createCoroutineContext(CoroutineContextEntry entry, void* argument,
                                         std::size_t stackBytes) {
  const std::size_t page = pageBytes();
  const std::size_t bytes = page + (stackBytes + recordBytes + page - 1) / page * page;
  void* mapping =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  // The lowest page is the guard: a stack that grows past its end traps there.
  if (mprotect(mapping, page, PROT_NONE) != 0) {
    munmap(mapping, bytes);
    return nullptr;
  }
  char* bottom = static_cast<char*>(mapping) + page;
  char* top = static_cast<char*>(mapping) + bytes - recordBytes;  // 64-byte aligned
  auto* context = new (top) CoroutineContext{};
  context->mapping = mapping;
  context->mappingBytes = bytes;
  context->entry = entry;
  context->argument = argument;
#ifdef VEXA_UCONTEXT
  if (getcontext(&context->machine) != 0) {
    munmap(mapping, bytes);
    return nullptr;
  }
  context->machine.uc_stack.ss_sp = bottom;
  context->machine.uc_stack.ss_size = std::size_t(top - bottom);
  context->machine.uc_link = nullptr;
  // Signals stay blocked until firstRun restores the context's mask.
  sigfillset(&context->machine.uc_sigmask);
  makecontext(&context->machine, firstRun, 0);
#else
  // The frame that vexaSwitchStacks pops: control words (MXCSR 1F80h, x87 037Fh), six zero
  // registers, firstRun as the return address, and a zero where firstRun's caller would have
  // left its return address (so firstRun starts with the stack aligned as after a call).
  auto* slot = reinterpret_cast<uint64_t*>(top);
  *--slot = 0;
  *--slot = reinterpret_cast<uint64_t>(&firstRun);
  for (int i = 0; i < 6; ++i) *--slot = 0;
  *--slot = 0x0000037F00001F80ull;
  context->stackPointer = slot;
#endif
  sigprocmask(SIG_SETMASK, nullptr, &context->signalMask);
  context->sanitizerStackBottom = bottom;
  context->sanitizerStackSize = std::size_t(top - bottom);
#ifdef VEXA_VALGRIND
  context->valgrindStack = VALGRIND_STACK_REGISTER(bottom, top);
#endif
  ++coroutines.stacksInUse;
  return context;
}

void releaseCoroutineContext(CoroutineContext* context) {
  if (context == nullptr || context == &coroutines.main) return;
  unmapContext(context);
}

void switchCoroutineContext(CoroutineContext* from, CoroutineContext* to) {
  if (from == to) return;
  switchTo(from, to, false);
}

void finishCoroutineContext(CoroutineContext* from, CoroutineContext* to) {
  if (from == to || from == &coroutines.main) fatal("a finishing coroutine needs another target\n");
  switchTo(from, to, true);
  fatal("a finished coroutine was resumed\n");
}

std::size_t coroutineStacksInUse() { return coroutines.stacksInUse; }

}  // namespace platform
