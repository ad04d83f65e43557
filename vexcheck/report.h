// The reports for people and for test tools: a submission at a time as its result comes in
// (human, TAP), or the whole run at the end (JUnit XML; the JSON reports are in results.h).
// Every text ends in a line feed.
//
//   std::string text = humanSubmission(result, colour) + ... + humanTotal(results);
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "vexcheck/results.h"

namespace vexcheck {

// The submission's cases (passed or failed, points, what differed), its notes and its summary
// line; ANSI colours when `colour`. A blank line follows.
std::string humanSubmission(const SubmissionResult& result, bool colour);
// The run's summary, when there was more than one submission; empty otherwise.
std::string humanTotal(const std::vector<SubmissionResult>& results);

// TAP version 13: the header and plan for `tests` tests, then per submission one test per case
// ("ok 3 - sum.cmd: three words"), failures with a YAML block of what differed. `number` counts
// the tests written so far.
std::string tapHeader(std::size_t tests);
std::string tapSubmission(const SubmissionResult& result, std::size_t& number);

// JUnit XML: one <testsuite> per submission, one <testcase> per case, a <failure> (or, for a
// submission that could not be checked, an <error>) with what differed.
std::string junitReport(const std::string& title, const std::vector<SubmissionResult>& results);

}  // namespace vexcheck
