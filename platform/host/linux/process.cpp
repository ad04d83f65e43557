// The Linux host's process: standard descriptors held open, the signal handlers, the stop of
// Ctrl-Z, the end of the process.
//
// Handlers stay async-signal-safe: they hand what happened to the platform's signal bookkeeping
// (session.h), and where the program must end at once they call only what that bookkeeping
// allows (restore hooks, tcsetattr, write), sigaction, raise and _exit.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/breaks.h"
#include "platform/host.h"
#include "platform/session.h"

namespace platform::host {
namespace {

// Signals whose default action ends the process, other than SIGINT, SIGTERM and SIGHUP (the
// real-time signals too, added at install): they end the program at once by their own action.
constexpr int fatalSignals[] = {
    SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT, SIGTRAP, SIGSYS,  SIGQUIT, SIGPIPE, SIGXCPU,
    SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

struct Process {
  struct sigaction previousActions[NSIG];
  // Crash handlers run on their own stack, so a stack overflow still restores the terminal.
  alignas(16) char alternateStack[64 * 1024];
};
Process process;

// Ends the program by a signal: the platform puts the terminal back and writes the files'
// waiting bytes, then `action` (the default, or the handler that was there before, such as a
// sanitizer's report) takes the signal, raised again and delivered as soon as the handler
// returns.
void endBySignal(int signo, const struct sigaction& action) {
  session::endForSignal();
  sigaction(signo, &action, nullptr);
  raise(signo);
}

void onTerminate(int signo) {
  if (!session::terminateArrived(signo)) return;
  // The second one (as `timeout` sends it): no waiting for a safe point.
  struct sigaction byDefault{};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  endBySignal(signo, byDefault);
}

// SIGINT: the break policy decides (breaks.h).
void onInterrupt(int) { breaks::interruptSignal(); }

void onContinue(int) {
  int saved = errno;
  session::resumed();
  errno = saved;
}

void onResize(int) { session::raiseAttention(session::attentionRedraw); }

void install(int signo, void (*handler)(int), int flags) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signo, &action, nullptr);
}

// SIGTSTP, from outside or sent for a typed Ctrl-Z (the terminal's own suspend key is off in
// raw mode): put the terminal back, stop for real, and return to raw mode and a redraw when
// continued.
void onSuspend(int) {
  int saved = errno;
  session::stopping();
  install(SIGTSTP, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.
  install(SIGTSTP, onSuspend, SA_RESTART);
  session::resumed();
  errno = saved;
}

bool ignored(int signo) {
  struct sigaction current{};
  sigaction(signo, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// A crash, SIGQUIT, SIGUSR1, SIGALRM, ...: the program ends by the signal's own action.
void onFatal(int signo) { endBySignal(signo, process.previousActions[signo]); }

void installFatal(int signo) {
  if (ignored(signo)) return;
  struct sigaction action{};
  action.sa_handler = onFatal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  sigaction(signo, &action, &process.previousActions[signo]);
}

void installHandlers() {
  // Signals the parent set to be ignored (nohup, a background job) stay ignored.
  if (!ignored(SIGINT)) install(SIGINT, onInterrupt, SA_RESTART);
  if (!ignored(SIGTERM)) install(SIGTERM, onTerminate, SA_RESTART);
  if (!ignored(SIGHUP)) install(SIGHUP, onTerminate, SA_RESTART);
  install(SIGWINCH, onResize, SA_RESTART);
  install(SIGCONT, onContinue, SA_RESTART);
  if (!ignored(SIGTSTP)) install(SIGTSTP, onSuspend, SA_RESTART);

  stack_t stack{};
  stack.ss_sp = process.alternateStack;
  stack.ss_size = sizeof process.alternateStack;
  sigaltstack(&stack, nullptr);
  for (int signo : fatalSignals) installFatal(signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) installFatal(signo);
}

// Standard input, output or error closed at the start (`>&-`): the first file the program opens
// would take its number, and the state file of a board or a command file would be read as input
// or written as output. Each closed one gets /dev/null opened the other way round, so that the
// program still meets EBADF there, as on a closed descriptor.
void holdStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so the new descriptor is fd.
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

void startProcess() {
  holdStandardDescriptors();
  installHandlers();
}

void exitProcess(int status) { std::exit(status); }

void exitAtOnce(int status) { _exit(status); }

bool suspendForKey() {
  // A program told to ignore stop signals goes on, and so does everything else in its group.
  // Otherwise the whole process group stops, as the terminal does it: a program started by
  // another one (make run) stops together with it, so the shell sees the job stop.
  if (!ignored(SIGTSTP)) kill(0, SIGTSTP);
  return true;
}

int32_t processId() { return static_cast<int32_t>(getpid()); }

bool processEnded(int32_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace platform::host
