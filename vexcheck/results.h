// The results of a check: per submission and case, passed or failed, the points and what
// differed. A worker sends a submission's result to the parent as JSON (encodeResult,
// decodeResult); jsonReport and gradescopeReport are the machine-readable reports for graders
// and for the page.
#pragma once
#include <string>
#include <vector>

namespace vexcheck {

struct Exercise;

struct CaseResult {
  std::string name;
  bool passed = false;
  unsigned points = 0;  // earned: all of maxPoints or none
  unsigned maxPoints = 0;
  std::vector<std::string> messages;  // what differed, one line each
  std::vector<std::string> setup;     // a failed generated case's set-up, to repeat it
};

struct SubmissionResult {
  std::string path;
  std::string error;  // not empty: the submission could not be checked (every case failed)
  std::vector<std::string> notes;  // lines of the submission that were not carried out, ...
  std::vector<CaseResult> cases;

  unsigned passedCount() const;
  unsigned points() const;
  unsigned maxPoints() const;
  bool allPassed() const { return error.empty() && passedCount() == cases.size(); }
};

// The summary line: "sum.cmd: 3 of 4 cases passed, 5 of 7 points".
std::string summaryLine(const SubmissionResult& result);
// The run's, for more than one submission: "3 submissions: 10 of 12 cases passed, 17 of 21 points".
std::string totalLine(const std::vector<SubmissionResult>& results);

std::string encodeResult(const SubmissionResult& result);
bool decodeResult(const std::string& text, SubmissionResult& result);

// {"exercise": {...}, "submissions": [{"file", "status", "cases": [{"name", "status", "points",
// "max_points", "message"}], ...}], ...}, ending in a line feed.
std::string jsonReport(const Exercise& exercise, const std::vector<SubmissionResult>& results);
// The autograder's results.json: {"score", "tests": [{"name", "score", "max_score", "status",
// "output"}], "output"}.
std::string gradescopeReport(const Exercise& exercise, const std::vector<SubmissionResult>& results);

}  // namespace vexcheck
