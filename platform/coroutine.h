// Execution contexts with stacks of their own and the switch between them: the machine side of
// coroutines, for a program's own coroutine records to build on.
//
//   platform::CoroutineContext* worker = platform::createCoroutineContext(run, &data, 64 * 1024);
//   platform::switchCoroutineContext(platform::mainCoroutineContext(), worker);
//   // ...returns here when some code switches back to the main context...
//   platform::releaseCoroutineContext(worker);
//
// A switch suspends the running code inside the switch call and resumes the target where it
// was suspended, or at its entry routine the first time. The main context is the program's own
// stack; every other context owns a private stack with a guard page below it, so an overflow
// traps. Signals stay blocked for the whole of a switch, and each context resumes with its own
// signal mask (a new context starts with the mask of the code that created it). An entry
// routine must not return; a context ends by never being resumed again (released from elsewhere)
// or by finishCoroutineContext. Single-threaded use only.
//
// Each host brings the stack switch behind these functions: the Linux host switches stacks
// itself on x86-64 (the system's swapcontext elsewhere) and tells the address sanitizer and
// valgrind about every stack; the browser host uses emscripten's fibers.
#pragma once
#include <cstddef>

namespace platform {

struct CoroutineContext;  // owned by the backend
using CoroutineContextEntry = void (*)(void* argument);

// The context of the program's own stack (one per program, never released).
CoroutineContext* mainCoroutineContext();

// A context with a fresh private stack of at least `stackBytes`, whose first run calls
// entry(argument). nullptr when no memory is left for it.
CoroutineContext* createCoroutineContext(CoroutineContextEntry entry, void* argument,
                                         std::size_t stackBytes);

// Releases a context that is not running, with its stack; nullptr is ignored.
void releaseCoroutineContext(CoroutineContext* context);

// Saves the running code in `from` (the context it runs in) and resumes `to`. Returns when some
// code switches back to `from`.
void switchCoroutineContext(CoroutineContext* from, CoroutineContext* to);

// The same for code that has finished: `from` is released once control has left it.
[[noreturn]] void finishCoroutineContext(CoroutineContext* from, CoroutineContext* to);

// Contexts with a private stack that exist now (for leak checks).
std::size_t coroutineStacksInUse();

}  // namespace platform
