// Coroutine contexts in the browser: emscripten's fibers. WebAssembly cannot switch stacks
// itself, so a switch unwinds the running code into the context's own save area and rewinds the
// target from its save area (the same mechanism that lets a program wait for a key). Each
// context owns its C stack and that save area; the main context saves into one of its own.
#include "platform/coroutine.h"

#include <emscripten/fiber.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace platform {

struct CoroutineContext {
  emscripten_fiber_t fiber;
  char* memory;  // the C stack and the save area; nullptr for the main context
  CoroutineContextEntry entry;
  void* argument;
};

namespace {

// What a suspended context's frames take when they are unwound; MAZERUN's deepest switch is a
// few frames down from its entry.
constexpr std::size_t saveAreaBytes = 64 * 1024;

struct Coroutines {
  CoroutineContext main{};
  bool mainReady = false;
  alignas(16) char mainSaveArea[saveAreaBytes];
  CoroutineContext* finished = nullptr;  // released by the code that runs after it
  std::size_t stacksInUse = 0;
};
Coroutines coroutines;

[[noreturn]] void fatal(const char* message) {
  std::fputs(message, stderr);
  std::abort();
}

void freeContext(CoroutineContext* context) {
  std::free(context->memory);
  delete context;
  --coroutines.stacksInUse;
}

void releaseFinished() {
  if (coroutines.finished == nullptr) return;
  freeContext(coroutines.finished);
  coroutines.finished = nullptr;
}

void firstRun(void* argument) {
  auto* self = static_cast<CoroutineContext*>(argument);
  releaseFinished();
  self->entry(self->argument);
  fatal("a coroutine's entry routine returned\n");
}

void switchTo(CoroutineContext* from, CoroutineContext* to) {
  emscripten_fiber_swap(&from->fiber, &to->fiber);
  releaseFinished();  // back in `from`
}

}  // namespace

CoroutineContext* mainCoroutineContext() {
  if (!coroutines.mainReady) {
    coroutines.mainReady = true;
    emscripten_fiber_init_from_current_context(&coroutines.main.fiber, coroutines.mainSaveArea,
                                               sizeof coroutines.mainSaveArea);
  }
  return &coroutines.main;
}

CoroutineContext* createCoroutineContext(CoroutineContextEntry entry, void* argument,
                                         std::size_t stackBytes) {
  mainCoroutineContext();
  stackBytes = (stackBytes + 15) / 16 * 16;
  char* memory = static_cast<char*>(std::aligned_alloc(16, stackBytes + saveAreaBytes));
  if (memory == nullptr) return nullptr;
  auto* context = new (std::nothrow) CoroutineContext{};
  if (context == nullptr) {
    std::free(memory);
    return nullptr;
  }
  context->memory = memory;
  context->entry = entry;
  context->argument = argument;
  emscripten_fiber_init(&context->fiber, firstRun, context, memory, stackBytes,
                        memory + stackBytes, saveAreaBytes);
  ++coroutines.stacksInUse;
  return context;
}

void releaseCoroutineContext(CoroutineContext* context) {
  if (context == nullptr || context == &coroutines.main) return;
  freeContext(context);
}

void switchCoroutineContext(CoroutineContext* from, CoroutineContext* to) {
  if (from == to) return;
  switchTo(from, to);
}

void finishCoroutineContext(CoroutineContext* from, CoroutineContext* to) {
  if (from == to || from == &coroutines.main) fatal("a finishing coroutine needs another target\n");
  coroutines.finished = from;
  emscripten_fiber_swap(&from->fiber, &to->fiber);
  fatal("a finished coroutine was resumed\n");
}

std::size_t coroutineStacksInUse() { return coroutines.stacksInUse; }

}  // namespace platform
