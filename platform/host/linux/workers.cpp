#include "platform/workers.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// One worker: a child process and its end of a socket pair, which carries job numbers down and
// framed results (job number, length, bytes) up. The socket's MSG_NOSIGNAL sends keep a worker
// that died from raising SIGPIPE in the parent.
struct Worker {
  pid_t pid = -1;
  int socket = -1;
  bool busy = false;
  std::size_t job = 0;
  std::string incoming;
};

struct Frame {
  uint64_t job;
  uint64_t length;
};

bool sendAll(int fd, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receiveAll(int fd, void* data, std::size_t length) {
  char* p = static_cast<char*>(data);
  while (length > 0) {
    const ssize_t n = ::read(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// The worker's life: jobs until the parent closes its end.
[[noreturn]] void serve(int fd, JobRun run, void* context) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    if (null > 1) ::close(null);
  }
  for (;;) {
    uint64_t job = 0;
    if (!receiveAll(fd, &job, sizeof job)) ::_exit(0);
    const std::string result = run(static_cast<std::size_t>(job), context);
    const Frame frame{job, result.size()};
    if (!sendAll(fd, &frame, sizeof frame) || !sendAll(fd, result.data(), result.size()))
      ::_exit(1);
  }
}

bool start(Worker& worker, std::vector<Worker>& all, JobRun run, void* context) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  std::fflush(nullptr);  // nothing buffered may be written twice
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    return false;
  }
  if (pid == 0) {
    // A worker does not outlive the program (killed by a signal sent to it alone).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // The other workers' sockets stay with the parent, so that closing one ends its worker.
    for (const Worker& other : all)
      if (other.socket >= 0) ::close(other.socket);
    ::close(pair[0]);
    serve(pair[1], run, context);
  }
  ::close(pair[1]);
  worker = Worker{};
  worker.pid = pid;
  worker.socket = pair[0];
  return true;
}

std::string describeEnd(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "the worker was killed by signal " + std::to_string(signal) +
           (name != nullptr ? std::string(" (") + name + ")" : std::string());
  }
  if (WIFEXITED(status)) return "the worker ended with status " + std::to_string(WEXITSTATUS(status));
  return "the worker ended";
}

// Closes the worker's socket and collects the process; returns how it ended.
std::string finish(Worker& worker) {
  if (worker.socket >= 0) ::close(worker.socket);
  worker.socket = -1;
  int status = 0;
  std::string end = "the worker ended";
  if (worker.pid > 0) {
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    end = describeEnd(status);
  }
  worker.pid = -1;
  worker.busy = false;
  return end;
}

struct Pool {
  std::size_t count;
  JobRun run;
  JobDone done;
  void* context;
  std::vector<Worker> workers;
  std::vector<std::optional<JobOutcome>> outcomes;
  std::size_t next = 0;       // the first job not handed out
  std::size_t delivered = 0;  // the first job not given to `done`

  bool give(Worker& worker) {
    if (next >= count) return false;
    const uint64_t job = next;
    if (!sendAll(worker.socket, &job, sizeof job)) return false;
    worker.busy = true;
    worker.job = next++;
    return true;
  }

  // Without a worker to take them, the jobs not handed out run here, one after the other.
  void runRestHere() {
    while (next < count) {
      const std::size_t j = next++;
      outcomes[j] = JobOutcome{true, run(j, context), {}};
      deliver();
    }
  }

  void deliver() {
    while (delivered < count && outcomes[delivered]) {
      done(delivered, *outcomes[delivered], context);
      outcomes[delivered].reset();
      ++delivered;
    }
  }

  // Takes the complete frames out of what the worker sent.
  void takeFrames(Worker& worker) {
    for (;;) {
      if (worker.incoming.size() < sizeof(Frame)) return;
      Frame frame;
      std::memcpy(&frame, worker.incoming.data(), sizeof frame);
      if (worker.incoming.size() - sizeof frame < frame.length) return;
      if (frame.job < count)
        outcomes[frame.job] =
            JobOutcome{true, worker.incoming.substr(sizeof frame, frame.length), {}};
      worker.incoming.erase(0, sizeof frame + frame.length);
      worker.busy = false;
      if (!give(worker)) finish(worker);
    }
  }

  // The worker's socket was closed from its side: it died, or could not send.
  void lost(Worker& worker) {
    const bool wasBusy = worker.busy;
    const std::size_t job = worker.job;
    const std::string end = finish(worker);
    if (wasBusy) outcomes[job] = JobOutcome{false, {}, end};
    if (next < count) {
      if (!start(worker, workers, run, context) || !give(worker)) {
        if (worker.socket >= 0) finish(worker);
        runRestHere();
      }
    }
  }
};

}  // namespace

void runJobs(std::size_t count, unsigned workerCount, JobRun run, JobDone done, void* context) {
  Pool pool{count, run, done, context, {}, std::vector<std::optional<JobOutcome>>(count)};
  if (workerCount < 1) workerCount = 1;
  const std::size_t wanted = count < workerCount ? count : workerCount;
  pool.workers.resize(wanted);
  for (Worker& worker : pool.workers) {
    if (!start(worker, pool.workers, run, context)) break;
    if (!pool.give(worker)) finish(worker);
  }
  std::vector<pollfd> fds;
  std::vector<Worker*> polled;
  char buffer[65536];
  while (pool.delivered < count) {
    fds.clear();
    polled.clear();
    for (Worker& worker : pool.workers) {
      if (worker.socket < 0 || !worker.busy) continue;
      fds.push_back(pollfd{worker.socket, POLLIN, 0});
      polled.push_back(&worker);
    }
    if (fds.empty()) {
      // No worker could be started (or kept): the jobs not handed out run here.
      pool.runRestHere();
      break;
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      for (Worker* worker : polled) pool.lost(*worker);
      continue;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Worker& worker = *polled[i];
      const ssize_t n = ::read(worker.socket, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        pool.lost(worker);
        continue;
      }
      worker.incoming.append(buffer, static_cast<std::size_t>(n));
      pool.takeFrames(worker);
    }
    pool.deliver();
  }
  for (Worker& worker : pool.workers)
    if (worker.pid > 0) finish(worker);
}

unsigned processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace platform
