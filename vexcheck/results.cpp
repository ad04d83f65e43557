/*
 * Adds up the cases of each submission and writes results as JSON: a compact form that can be read
 * back, a full report, and a list of tests with a score. Totals are computed from the cases on
 * demand, so encodeResult leaves them out and decodeResult need only restore the cases. Every JSON
 * text goes through one helper, which decides how bytes that are not UTF-8 are treated. The
 * summary lines use the same totals, so their numbers agree with the JSON fields.
 */
#include "vexcheck/results.h"

#include <nlohmann/json.hpp>

#include "vexcheck/exercise.h"

namespace vexcheck {

namespace {

using nlohmann::json;

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += (s.empty() ? "" : "\n") + line;
  return s;
}

std::string dump(const json& j, int indent) {
  // Texts from the submissions need not be UTF-8: what is not is replaced, never refused.
  return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

std::string plural(unsigned n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string counts(unsigned passed, std::size_t cases, unsigned points, unsigned maxPoints) {
  // counts(1, 3, 2, 5) gives "1 of 3 cases passed, 2 of 5 points": each noun agrees with the
  // total, not with the part before it.
  return std::to_string(passed) + " of " + plural(static_cast<unsigned>(cases), "case", "cases") +
         " passed, " + std::to_string(points) + " of " + plural(maxPoints, "point", "points");
}

const char* statusOf(const SubmissionResult& r) {
  return !r.error.empty() ? "error" : r.allPassed() ? "passed" : "failed";
}

// The full text of a case's outcome: what differed, then the set-up to repeat it.
std::string caseText(const CaseResult& c) {
  std::string s = joined(c.messages);
  if (!c.setup.empty()) s += (s.empty() ? "" : "\n") + std::string("set-up: ") + joined(c.setup);
  return s;
}

}  // namespace

unsigned SubmissionResult::passedCount() const {
  unsigned n = 0;
  for (const CaseResult& c : cases) n += c.passed;
  return n;
}

unsigned SubmissionResult::points() const {
  unsigned n = 0;
  for (const CaseResult& c : cases) n += c.points;
  return n;
}

unsigned SubmissionResult::maxPoints() const {
  unsigned n = 0;
  for (const CaseResult& c : cases) n += c.maxPoints;
  return n;
}

std::string summaryLine(const SubmissionResult& r) {
  return r.path + ": " + counts(r.passedCount(), r.cases.size(), r.points(), r.maxPoints());
}

std::string totalLine(const std::vector<SubmissionResult>& results) {
  unsigned passed = 0, points = 0, maxPoints = 0;
  std::size_t cases = 0;
  for (const SubmissionResult& r : results) {
    passed += r.passedCount();
    cases += r.cases.size();
    points += r.points();
    maxPoints += r.maxPoints();
  }
  return plural(static_cast<unsigned>(results.size()), "submission", "submissions") + ": " +
         counts(passed, cases, points, maxPoints);
}

std::string encodeResult(const SubmissionResult& r) {
  json cases = json::array();
  for (const CaseResult& c : r.cases) {
    cases.push_back({{"name", c.name},
                     {"passed", c.passed},
                     {"points", c.points},
                     {"max_points", c.maxPoints},
                     {"messages", c.messages},
                     {"setup", c.setup}});
  }
  // Indent -1 puts the object on one line, and line feeds inside strings are escaped, so the text
  // holds no raw line break. The keys are the ones decodeResult looks up; change both together.
  return dump({{"path", r.path}, {"error", r.error}, {"notes", r.notes}, {"cases", cases}}, -1);
}

bool decodeResult(const std::string& text, SubmissionResult& r) {
  // With exceptions off, malformed text yields a discarded value, which the next line turns into
  // false.
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return false;
  // From here on `r` is overwritten, so after a false return it may be half filled; use it only on
  // true.
  r = SubmissionResult{};
  r.path = j.value("path", "");
  r.error = j.value("error", "");
  r.notes = j.value("notes", std::vector<std::string>{});
  // contains() must come first: operator[] on a const object needs the key to exist.
  if (!j.contains("cases") || !j["cases"].is_array()) return false;
  for (const json& c : j["cases"]) {
    if (!c.is_object()) return false;
    CaseResult one;
    one.name = c.value("name", "");
    // Absent fields fall back to defaults: a case with neither result nor points counts as not
    // passed, with 0 of 0 points.
    one.passed = c.value("passed", false);
    one.points = c.value("points", 0u);
    one.maxPoints = c.value("max_points", 0u);
    one.messages = c.value("messages", std::vector<std::string>{});
    one.setup = c.value("setup", std::vector<std::string>{});
    r.cases.push_back(std::move(one));
  }
  return true;
}

std::string jsonReport(const Exercise& exercise, const std::vector<SubmissionResult>& results) {
  json submissions = json::array();
  unsigned points = 0, maxPoints = 0;
  // Starts true, so an empty run is reported as passed, with the summary "0 submissions: 0 of 0
  // cases passed, 0 of 0 points".
  bool allPassed = true;
  for (const SubmissionResult& r : results) {
    json cases = json::array();
    for (const CaseResult& c : r.cases) {
      json one = {{"name", c.name},
                  {"status", c.passed ? "passed" : !r.error.empty() ? "error" : "failed"},
                  {"points", c.points},
                  {"max_points", c.maxPoints},
                  {"message", caseText(c)}};
      // A set-up appears twice: as text within the message and as a list here. Without one the key
      // is left out.
      if (!c.setup.empty()) one["setup"] = c.setup;
      cases.push_back(std::move(one));
    }
    json s = {{"file", r.path},
              {"status", statusOf(r)},
              {"passed", r.passedCount()},
              {"cases_total", r.cases.size()},
              {"points", r.points()},
              {"max_points", r.maxPoints()},
              {"summary", summaryLine(r)},
              {"notes", r.notes},
              {"cases", cases}};
    if (!r.error.empty()) s["error"] = r.error;
    submissions.push_back(std::move(s));
    points += r.points();
    maxPoints += r.maxPoints();
    allPassed &= r.allPassed();
  }
  const json report = {
      {"exercise",
       {{"title", exercise.title},
        {"file", exercise.path},
        {"kind", exercise.kind == ExerciseKind::Vexa ? "vexa" : "gatelab"}}},
      {"status", allPassed ? "passed" : "failed"},
      {"points", points},
      {"max_points", maxPoints},
      {"summary", totalLine(results)},
      {"submissions", submissions}};
  return dump(report, 2) + "\n";
}

std::string gradescopeReport(const Exercise&, const std::vector<SubmissionResult>& results) {
  json tests = json::array();
  unsigned score = 0;
  std::string output;
  for (const SubmissionResult& r : results) {
    // One submission is the usual case; with several, each test says whose it is.
    const std::string prefix = results.size() > 1 ? r.path + ": " : "";
    for (const CaseResult& c : r.cases) {
      // The status has just two values here, so a submission error shows only in the overall
      // output text below, not on its cases.
      tests.push_back({{"name", prefix + c.name},
                       {"score", c.points},
                       {"max_score", c.maxPoints},
                       {"status", c.passed ? "passed" : "failed"},
                       {"output", caseText(c)}});
    }
    // Points of all submissions are added together: two submissions with 3 and 4 points give a
    // score of 7.
    score += r.points();
    output += (output.empty() ? "" : "\n") + summaryLine(r);
    if (!r.error.empty()) output += "\n" + r.path + ": could not be checked: " + r.error;
    for (const std::string& note : r.notes) output += "\n" + r.path + ": " + note;
  }
  return dump({{"score", score}, {"output", output}, {"tests", tests}}, 2) + "\n";
}

}  // namespace vexcheck
