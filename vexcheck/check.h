// VEXCHECK's run: the command line, the exercise, the submissions checked in worker processes
// and the report, written in the order the submissions were given.
//
//   CheckOptions options;
//   std::string error;
//   if (!parseCommandLine(argc, argv, options, error)) { say(error); return exitUsage; }
//   return runCheck(options);
#pragma once
#include <string>
#include <vector>

#include "vexcheck/exercise.h"
#include "vexcheck/results.h"

namespace vexcheck {

// Exit statuses.
constexpr int exitPassed = 0;      // every case of every submission passed
constexpr int exitFailed = 1;      // some case failed
constexpr int exitUsage = 2;       // a wrong command line, or a bad exercise file
constexpr int exitUnreadable = 3;  // a submission could not be read or loaded (the others were checked)

enum class ReportFormat { Human, Tap, Junit, Json };

struct CheckOptions {
  std::string exercise;
  std::vector<std::string> submissions;
  ReportFormat format = ReportFormat::Human;
  std::string gradescope;  // where to write results.json; empty: nowhere
  unsigned jobs = 0;       // worker processes; 0: one per processor
};

extern const char* const vexcheckHelp;

// False with the message for a wrong command line ("unknown option --x").
bool parseCommandLine(int argc, const char* const* argv, CheckOptions& options,
                      std::string& error);

// Checks one submission against the exercise (its [[random]] cases already made).
SubmissionResult checkSubmission(const Exercise& exercise, const std::string& path);

// The whole run: reads the exercise, checks, reports on standard output (and the Gradescope
// file), and returns the exit status.
int runCheck(const CheckOptions& options);

}  // namespace vexcheck
