/*
 * Renders submission results as text for a terminal, as TAP or as JUnit XML. Each format has its
 * own escaping step, applied to names and messages before the fixed markup is joined on, to keep
 * them from being read as structure. Terminal text and TAP are built one submission at a time,
 * while the XML is built in one go because its root element carries the totals. TAP and XML share
 * one text for a failed case. Nothing is written out here: the functions return strings.
 */
#include "vexcheck/report.h"

#include "platform/printable.h"

namespace vexcheck {

namespace {

const char* const green = "\x1b[32m";
const char* const red = "\x1b[31m";
const char* const bold = "\x1b[1m";
const char* const plain = "\x1b[0m";

std::string pointsText(const CaseResult& c) {
  const char* unit = c.maxPoints == 1 ? " point" : " points";
  if (c.passed) return std::to_string(c.points) + unit;
  return std::to_string(c.points) + " of " + std::to_string(c.maxPoints) + unit;
}

// The length of the UTF-8 sequence at text[i], or 0 when it is not a valid one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the length: C3 gives 2, E2 gives 3. A continuation byte (80 to BF) or a
  // byte from F8 up gives 0.
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // C0 and C1 could only encode ASCII in two bytes, which UTF-8 forbids. The size test comes
  // before the loop, so a sequence cut off at the end of the text is refused without reading past
  // it.
  if (n == 0 || (n == 2 && c < 0xC2) || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// Characters that XML must not carry as they are: the markup ones, control characters (which
// XML 1.0 does not allow at all) and bytes that are not UTF-8; the last two are shown as U+FFFD.
std::string xml(const std::string& text) {
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const unsigned char c = static_cast<unsigned char>(ch);
    const std::size_t n = utf8Length(text, i);
    if (n == 0) {
      // Only one byte is consumed, so scanning resumes at the next one: a stray FF between two
      // letters costs just itself.
      s += "\xEF\xBF\xBD";
      continue;
    }
    if (n > 1) {
      s.append(text, i, n);
      i += n - 1;
      continue;
    }
    switch (ch) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      default:
        if (c < 0x20 && c != '\n' && c != '\t') {
          s += "\xEF\xBF\xBD";
        } else {
          s += ch;
        }
    }
  }
  return s;
}

// YAML's double-quoted scalar.
std::string yamlQuoted(const std::string& text) {
  std::string s = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      s += '\\';
      s += ch;
    } else if (ch == '\n') {
      s += "\\n";
    } else if (c < 0x20) {
      static const char digits[] = "0123456789ABCDEF";
      // Two hex digits, high half first: a tab becomes \x09, a carriage return \x0D.
      s += "\\x";
      s += digits[c >> 4];
      s += digits[c & 15];
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

// A TAP description may not hold a line end or a '#', which starts a directive.
std::string tapDescription(const std::string& text) {
  std::string s;
  for (char ch : text) s += ch == '\n' || ch == '\r' ? ' ' : ch == '#' ? '_' : ch;
  return s;
}

std::string messageText(const SubmissionResult& r, const CaseResult& c) {
  // A submission error goes in front of the messages and the set-up: junitReport takes the first
  // line as its short message, so the order decides what is shown there.
  std::string s = r.error.empty() ? "" : "could not be checked: " + r.error;
  for (const std::string& m : c.messages) s += (s.empty() ? "" : "\n") + m;
  if (!c.setup.empty()) {
    s += "\nset-up:";
    for (const std::string& line : c.setup) s += "\n  " + line;
  }
  return s;
}

}  // namespace

std::string humanSubmission(const SubmissionResult& r, bool colour) {
  auto paint = [colour](const char* code, const std::string& text) {
    return colour ? code + text + plain : text;
  };
  // File names, notes and messages come from the submissions and the exercise: their control
  // bytes are escaped so that a name cannot drive the grader's terminal.
  using platform::printableText;
  // Texts are escaped before they are painted; the other way round, the colour codes would go
  // through the escaping as well.
  std::string s = paint(bold, printableText(r.path)) + "\n";
  if (!r.error.empty()) {
    s += "  " + paint(red, "could not be checked: " + printableText(r.error)) + "\n";
  } else {
    for (const std::string& note : r.notes) s += "  note: " + printableText(note) + "\n";
    std::size_t width = 0;
    for (const CaseResult& c : r.cases) width = c.name.size() > width ? c.name.size() : width;
    // Names are padded to the longest, up to 40 bytes; a longer one is printed whole and pushes
    // its points to the right.
    if (width > 40) width = 40;
    for (const CaseResult& c : r.cases) {
      std::string name = c.name;
      if (name.size() < width) name.append(width - name.size(), ' ');
      s += "  " + (c.passed ? paint(green, "ok  ") : paint(red, "FAIL")) + "  " +
           printableText(name) + "  " + pointsText(c) + "\n";
      for (const std::string& m : c.messages) s += "          " + printableText(m) + "\n";
      for (std::size_t i = 0; i < c.setup.size(); ++i)
        s += std::string(i == 0 ? "          set-up: " : "                  ") +
             printableText(c.setup[i]) + "\n";
    }
  }
  return s + paint(bold, printableText(summaryLine(r))) + "\n\n";
}

std::string humanTotal(const std::vector<SubmissionResult>& results) {
  if (results.size() < 2) return {};
  return platform::printableText(totalLine(results)) + "\n";
}

std::string tapHeader(std::size_t tests) {
  // The plan must equal the number of cases that tapSubmission writes over the whole run, or a TAP
  // reader reports a mismatch.
  return "TAP version 13\n1.." + std::to_string(tests) + "\n";
}

std::string tapSubmission(const SubmissionResult& r, std::size_t& number) {
  std::string s;
  for (const std::string& note : r.notes) s += "# " + tapDescription(r.path + ": " + note) + "\n";
  for (const CaseResult& c : r.cases) {
    // Incremented before use, so a counter that starts at 0 numbers the first test 1 and, being a
    // reference, runs on into the next submission.
    s += (c.passed ? "ok " : "not ok ") + std::to_string(++number) + " - " +
         tapDescription(r.path + ": " + c.name) + "\n";
    if (!c.passed) {
      s += "  ---\n";
      // yamlQuoted turns line feeds into \n, which keeps a message of several lines on one line of
      // the block.
      s += "  message: " + yamlQuoted(messageText(r, c)) + "\n";
      s += "  severity: " + std::string(r.error.empty() ? "fail" : "error") + "\n";
      s += "  points: " + std::to_string(c.points) + "\n";
      s += "  max_points: " + std::to_string(c.maxPoints) + "\n";
      s += "  ...\n";
    }
  }
  return s + "# " + tapDescription(summaryLine(r)) + "\n";
}

std::string junitReport(const std::string& title, const std::vector<SubmissionResult>& results) {
  std::size_t tests = 0, failures = 0, errors = 0;
  std::string suites;
  for (const SubmissionResult& r : results) {
    std::size_t failed = 0;
    for (const CaseResult& c : r.cases) failed += !c.passed;
    // An error belongs to the whole submission, so its unpassed cases are all counted as errors
    // and none as failures: three of them give failures 0 and errors 3.
    const bool error = !r.error.empty();
    tests += r.cases.size();
    (error ? errors : failures) += failed;
    suites += "  <testsuite name=\"" + xml(r.path) + "\" tests=\"" +
              std::to_string(r.cases.size()) + "\" failures=\"" +
              std::to_string(error ? 0 : failed) + "\" errors=\"" +
              std::to_string(error ? failed : 0) + "\" skipped=\"0\">\n";
    for (const CaseResult& c : r.cases) {
      suites += "    <testcase name=\"" + xml(c.name) + "\" classname=\"" + xml(r.path) + "\"";
      if (c.passed) {
        suites += "/>\n";
        continue;
      }
      const std::string text = messageText(r, c);
      // The attribute gets the first line, the element's body the full text. Without a line feed,
      // find gives npos and substr takes everything.
      const std::string first = text.substr(0, text.find('\n'));
      const char* element = error ? "error" : "failure";
      suites += ">\n      <" + std::string(element) + " message=\"" + xml(first) + "\" type=\"" +
                (error ? "not checked" : "failed") + "\">" + xml(text) + "</" + element +
                ">\n    </testcase>\n";
    }
    // The schema CI servers check against puts a suite's output after its test cases.
    if (!r.notes.empty()) {
      std::string notes;
      for (const std::string& note : r.notes) notes += note + "\n";
      suites += "    <system-out>" + xml(notes) + "</system-out>\n";
    }
    suites += "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + xml(title) +
         "\" tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
         "\" errors=\"" + std::to_string(errors) + "\">\n" + suites + "</testsuites>\n";
}

}  // namespace vexcheck
