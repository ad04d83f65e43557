// Jobs run side by side in worker processes, for a batch program whose modules keep their state
// in globals (the heap, the output routine, the engine's predecoding), which threads could not
// share.
//
// Prepare everything the jobs read, then call runJobs. Each worker is a copy of the program at
// that moment; it takes job numbers one at a time, runs `run` and sends the result text back.
// `done` is called in the parent, in job order, as soon as a job's result and those of all the
// jobs before it are in. A worker that dies during a job (a crash, a signal) is replaced; that
// job is reported as not completed, with the reason, and is not tried again. Workers have no
// standard input or output (both are /dev/null): only their result reaches the parent. A worker
// dies with the program, however that ends.
//
//   std::string check(std::size_t job, void* context);
//   void print(std::size_t job, const platform::JobOutcome& outcome, void* context);
//   platform::runJobs(submissions.size(), platform::processorCount(), check, print, &state);
//
// In the browser there are no processes: the jobs run one after the other in the program itself.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

struct JobOutcome {
  bool completed;
  std::string result;  // what `run` returned, when completed
  std::string reason;  // why not: "the worker was killed by signal 11 (Segmentation fault)"
};

using JobRun = std::string (*)(std::size_t job, void* context);
using JobDone = void (*)(std::size_t job, const JobOutcome& outcome, void* context);

// Runs jobs 0 to count - 1 in at most `workers` processes (at least one).
void runJobs(std::size_t count, unsigned workers, JobRun run, JobDone done, void* context);

// The processors this program may run on (at least 1).
unsigned processorCount();

}  // namespace platform
