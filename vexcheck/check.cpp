/*
 * Checks submission files against one exercise and reports what passed. parseCommandLine fills a
 * CheckOptions; runCheck then reads the exercise, generates its cases and hands one job per
 * submission to platform::runJobs. A job runs checkJob, which checks one file and returns the
 * result as a string; jobDone decodes that string, prints it where the format allows and collects
 * it. Both get the same Run as their context, which checkJob reads and jobDone changes. Reports
 * that need the whole set of results, and the exit status, come after the last job.
 */
#include "vexcheck/check.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/workers.h"
#include "vexcheck/logic.h"
#include "vexcheck/report.h"
#include "vexcheck/textfile.h"
#include "vexcheck/vexa.h"

namespace vexcheck {

// Nothing ties this text to the parser: a new option or format has to be added here as well as in
// parseCommandLine and parseFormat.
const char* const vexcheckHelp =
    "Usage: vexcheck [OPTION]... EXERCISE SUBMISSION...\n"
    "Checks each submission against the cases of the exercise file EXERCISE (TOML)\n"
    "and reports, per submission and case, passed or failed with what differed, the\n"
    "points, and a summary line per submission. A Vexa submission is a command file\n"
    "of VEXDB (E, A, R, W and Z lines); a GATELAB submission is what is typed into\n"
    "GATELAB's function dialogue. Submissions are loaded without a display; nothing\n"
    "outside the simulated machine changes (C, I, G, T and Q lines are refused).\n"
    "\n"
    "      --format=FORMAT   human (the default; colours only at a terminal, not with\n"
    "                          NO_COLOR), tap, junit or json\n"
    "      --gradescope=FILE also write FILE as an autograder's results.json\n"
    "  -j, --jobs=N          check N submissions at a time (default: one a processor)\n"
    "      --help            show this text and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 every case of every submission passed, 1 some case failed, 2 a\n"
    "wrong command line or a bad exercise file, 3 a submission could not be read or\n"
    "loaded (the others are still checked). See vexcheck(1) for the exercise file.\n";

namespace {

bool parseFormat(const std::string& text, ReportFormat& format) {
  if (text == "human") {
    format = ReportFormat::Human;
  } else if (text == "tap") {
    format = ReportFormat::Tap;
  } else if (text == "junit") {
    format = ReportFormat::Junit;
  } else if (text == "json") {
    format = ReportFormat::Json;
  } else {
    return false;
  }
  return true;
}

// Takes one to four digits. The length is checked before converting, so n stays at 9999 or below
// and cannot overflow: "0008" gives 8, while "0" and "00008" are refused. jobs is written only on
// success.
bool parseJobs(const std::string& text, unsigned& jobs) {
  if (text.empty() || text.size() > 4) return false;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1) return false;
  jobs = n;
  return true;
}

// ---- one submission ----

CaseResult caseResult(const std::string& name, unsigned points, std::vector<std::string> messages) {
  CaseResult c;
  c.name = name;
  c.maxPoints = points;
  // Having no messages is what passing means, and points are all or nothing: a 5-point case with a
  // single message scores 0.
  c.passed = messages.empty();
  c.points = c.passed ? points : 0;
  c.messages = std::move(messages);
  return c;
}

// The first notes of a submission, and how many more there were: a file that is no command
// file at all (an essay, a log) would otherwise bring a note for each of its lines into every
// report.
constexpr std::size_t notesShown = 20;

std::vector<std::string> firstNotes(std::vector<std::string> notes) {
  // The limit is one above notesShown because replacing a single note by a line about it would
  // save nothing. So 21 notes stay whole, and 22 become the first 20 and "2 more notes left out".
  if (notes.size() > notesShown + 1) {
    // Counted before resize, which would lose the number.
    const std::size_t more = notes.size() - notesShown;
    notes.resize(notesShown);
    notes.push_back(std::to_string(more) + " more notes left out");
  }
  return notes;
}

void checkVexa(const Exercise& exercise, const std::string& text, SubmissionResult& result) {
  LoadedProgram program = loadProgram(text);
  // Only the notes are moved out of program; its machine is still needed for the cases below.
  result.notes = firstNotes(std::move(program.notes));
  for (const VexaCase& kase : exercise.cases) {
    // The text is loaded once and the same machine goes to runCase for each case, so a case is
    // independent of the one before it only while runCase leaves that machine as it was. The last
    // argument tells whether the case limits its cycles.
    const CaseRun run = runCase(*program.machine, kase.setup, exercise,
                                kase.expect.maxCycles.has_value());
    CaseResult c = caseResult(kase.name, kase.points, differences(kase, run, exercise));
    if (!c.passed && kase.generated) c.setup = describeSetup(kase.setup, exercise);
    result.cases.push_back(std::move(c));
  }
}

void checkLogic(const Exercise& exercise, const std::string& text, SubmissionResult& result) {
  LogicFunctions functions = runLogicDialogue(text);
  result.notes = firstNotes(std::move(functions.notes));
  for (const LogicCase& kase : exercise.logicCases) {
    // 'A' gives 0 and 'C' gives 2. The index is used unchecked, so kase.function must be a capital
    // letter that both arrays cover.
    const unsigned letter = kase.function - 'A';
    std::vector<std::string> messages;
    if (!functions.defined[letter]) {
      messages.push_back(std::string(1, static_cast<char>(kase.function)) + " is not defined");
    } else {
      messages = functionDifferences(kase.function, kase.expected, functions.numbers[letter]);
    }
    result.cases.push_back(caseResult(kase.name, kase.points, std::move(messages)));
  }
}

// Every case failed, with the reason the submission could not be checked.
void failEveryCase(const Exercise& exercise, const std::string& error, SubmissionResult& result) {
  // The result may be partly filled when this is called, as after a failed decode in jobDone, so
  // notes and cases are emptied first. Each case is then listed with its full maxPoints, which
  // keeps the possible total the same as for a submission that was checked.
  result.error = error;
  result.notes.clear();
  result.cases.clear();
  auto add = [&result](const std::string& name, unsigned points) {
    CaseResult c;
    c.name = name;
    c.maxPoints = points;
    result.cases.push_back(std::move(c));
  };
  for (const VexaCase& kase : exercise.cases) add(kase.name, kase.points);
  for (const LogicCase& kase : exercise.logicCases) add(kase.name, kase.points);
}

// ---- the run ----

struct Run {
  // References, not copies: both objects must outlive the Run, as they do in runCheck.
  const CheckOptions& options;
  const Exercise& exercise;
  std::vector<SubmissionResult> results;
  bool colour = false;
  // Carried from one submission to the next, since the test numbers of a TAP stream run on through
  // the whole output.
  std::size_t tapNumber = 0;

  // A write that fails is told at the end (platform/about.h's checkStandardOutputAtExit).
  void write(const std::string& text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed each time so that a finished submission shows at once, even when standard output is
    // a buffered pipe or file.
    std::fflush(stdout);
  }
};

std::string checkJob(std::size_t job, void* context) {
  const Run& run = *static_cast<const Run*>(context);
  return encodeResult(checkSubmission(run.exercise, run.options.submissions[job]));
}

void jobDone(std::size_t job, const platform::JobOutcome& outcome, void* context) {
  Run& run = *static_cast<Run*>(context);
  SubmissionResult result;
  // The string is decoded only if the job completed. Either failure still yields a result with
  // every case failed, so a lost job cannot drop its submission from the reports.
  if (!outcome.completed || !decodeResult(outcome.result, result)) {
    // Set from the job number, because a failed job or decode gives no path to rely on.
    result.path = run.options.submissions[job];
    failEveryCase(run.exercise, outcome.completed ? "its result could not be read" : outcome.reason,
                  result);
  }
  // Human and TAP output can be written one submission at a time; JUnit and JSON are single
  // documents, which runCheck writes at the end.
  if (run.options.format == ReportFormat::Human) run.write(humanSubmission(result, run.colour));
  if (run.options.format == ReportFormat::Tap) run.write(tapSubmission(result, run.tapNumber));
  // Has to come last, as the move leaves nothing in result to print.
  run.results.push_back(std::move(result));
}

// The Gradescope file is created before the check, so that a path that cannot be written is
// found before the work is done, and written at the end.
bool createReportFile(const std::string& path, uint16_t& handle, std::string& problem) {
  const platform::FileCall created = platform::createFile(path.c_str());
  if (!created.ok) {
    problem = platform::fileErrorText(created.value);
    return false;
  }
  // FileCall's value is the handle when ok is set and the error code otherwise.
  handle = created.value;
  return true;
}

bool writeReportFile(uint16_t handle, const std::string& text, std::string& problem) {
  const platform::FileCall created{true, handle};
  bool ok = true;
  for (std::size_t at = 0; ok && at < text.size();) {
    // writeFile takes a 16-bit count, so the text goes out in pieces: 70000 bytes become 32768,
    // 32768 and 4464.
    const std::size_t n = text.size() - at < 32768 ? text.size() - at : 32768;
    const platform::FileCall written = platform::writeFile(
        created.value, reinterpret_cast<const uint8_t*>(text.data() + at), static_cast<uint16_t>(n));
    if (!written.ok) {
      problem = platform::fileErrorText(written.value);
      ok = false;
    }
    at += n;
  }
  // Closed even after a failed write. An error on closing is reported only if the writes
  // succeeded, so the first problem is the one told.
  const platform::FileCall closed = platform::closeFile(created.value);
  if (ok && !closed.ok) {
    problem = platform::fileErrorText(closed.value);
    ok = false;
  }
  return ok;
}

// Goes to standard error, which keeps a TAP, JUnit or JSON report on standard output parseable.
void complain(const std::string& text) { std::fprintf(stderr, "vexcheck: %s\n", text.c_str()); }

}  // namespace

bool parseCommandLine(int argc, const char* const* argv, CheckOptions& options,
                      std::string& error) {
  // Earlier contents are dropped. When the function returns false, error is set and options may be
  // half filled.
  options = CheckOptions{};
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty word count as operands, and so does everything after "--". Operands
    // and options may otherwise be mixed in any order.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The value of an option: after '=' in the same word, or the next word.
    std::string name = arg, value;
    bool hasValue = false;
    if (arg.rfind("--", 0) == 0) {
      // Split at the first '=', so "--gradescope=a=b" names the file "a=b".
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else if (arg.size() > 2 && arg[1] == 'j') {
      name = "-j";
      value = arg.substr(2);
      hasValue = true;
    }
    const bool takesValue = name == "--format" || name == "--gradescope" || name == "--jobs" ||
                            name == "-j";
    if (!takesValue) {
      error = "unknown option " + arg;
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, even if it starts with a dash.
      value = argv[++i];
    }
    // takesValue has let four names through, so the last branch below is left with --jobs and -j.
    // A repeated option overwrites the earlier value.
    if (name == "--format") {
      if (!parseFormat(value, options.format)) {
        error = "unknown format '" + value + "' (human, tap, junit or json)";
        return false;
      }
    } else if (name == "--gradescope") {
      // An empty name has to be refused here, because runCheck reads an empty gradescope as no
      // report wanted.
      if (value.empty()) {
        error = "option --gradescope needs a file name";
        return false;
      }
      options.gradescope = value;
    } else if (!parseJobs(value, options.jobs)) {
      error = "the number of jobs must be 1 to 9999, not '" + value + "'";
      return false;
    }
  }
  if (operands.size() < 2) {
    error = operands.empty() ? "no exercise and no submission given" : "no submission given";
    return false;
  }
  options.exercise = operands[0];
  options.submissions.assign(operands.begin() + 1, operands.end());
  return true;
}

SubmissionResult checkSubmission(const Exercise& exercise, const std::string& path) {
  SubmissionResult result;
  result.path = path;
  std::string text, problem;
  // A file that cannot be read is not an error to the caller: the reason goes into result.error,
  // and the remaining submissions are still checked.
  if (!readTextFile(path, submissionSizeLimit, text, problem)) {
    failEveryCase(exercise, problem, result);
    return result;
  }
  if (exercise.kind == ExerciseKind::Vexa) {
    checkVexa(exercise, text, result);
  } else {
    checkLogic(exercise, text, result);
  }
  return result;
}

int runCheck(const CheckOptions& options) {
  Exercise exercise;
  std::string error;
  // The cases must be generated before anything below, since the TAP header counts them and the
  // jobs run them.
  if (!readExercise(options.exercise, exercise, error) || !generateCases(exercise, error)) {
    complain(error);
    return exitUsage;
  }
  // Zero stands for no report file and is tested again at the end.
  uint16_t gradescope = 0;
  if (!options.gradescope.empty() && !createReportFile(options.gradescope, gradescope, error)) {
    complain("cannot write " + options.gradescope + ": " + error);
    return exitUsage;
  }
  Run run{options, exercise, {}};
  const char* noColour = std::getenv("NO_COLOR");
  // Colour needs all three: the human format, a terminal, and NO_COLOR unset or empty.
  run.colour = options.format == ReportFormat::Human && platform::standardOutputIsTerminal() &&
               (noColour == nullptr || noColour[0] == 0);
  // The header announces the total before any job runs: 3 submissions of 4 cases make 12.
  if (options.format == ReportFormat::Tap)
    run.write(tapHeader(options.submissions.size() * exercise.caseCount()));
  // Zero means that no number was given, as parseJobs never accepts it.
  const unsigned jobs = options.jobs != 0 ? options.jobs : platform::processorCount();
  platform::runJobs(options.submissions.size(), jobs, checkJob, jobDone, &run);

  switch (options.format) {
    case ReportFormat::Human: run.write(humanTotal(run.results)); break;
    case ReportFormat::Tap: break;
    case ReportFormat::Junit: run.write(junitReport(exercise.title, run.results)); break;
    case ReportFormat::Json: run.write(jsonReport(exercise, run.results)); break;
  }
  // The worst outcome wins in whatever order the results come: exitUnreadable replaces anything,
  // while exitFailed replaces only exitPassed.
  int status = exitPassed;
  for (const SubmissionResult& r : run.results) {
    if (!r.error.empty()) {
      status = exitUnreadable;
    } else if (!r.allPassed() && status == exitPassed) {
      status = exitFailed;
    }
  }
  // A report that did not reach its file fails the run as a failed case does.
  if (gradescope != 0) {
    std::string problem;
    if (!writeReportFile(gradescope, gradescopeReport(exercise, run.results), problem)) {
      complain("cannot write " + options.gradescope + ": " + problem);
      // An earlier exitUnreadable is kept.
      if (status == exitPassed) status = exitFailed;
    }
  }
  return status;
}

}  // namespace vexcheck
