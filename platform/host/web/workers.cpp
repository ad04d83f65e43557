// The browser has no processes: the jobs run one after the other in the program itself.
#include "platform/workers.h"

namespace platform {

void runJobs(std::size_t count, unsigned, JobRun run, JobDone done, void* context) {
  for (std::size_t job = 0; job < count; ++job) done(job, JobOutcome{true, run(job, context), {}}, context);
}

unsigned processorCount() { return 1; }

}  // namespace platform
