// Reading an exercise file. toml++ parses it; this module walks the tables, refusing every key
// it does not know and every value of a wrong type or out of range, with the file, the line and
// the key in the message.
#include "vexcheck/exercise.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>

// Must come before the toml++ header. With exceptions off, toml::parse hands back a result that
// tests false on a syntax error, and parseExercise reads the problem from it instead of catching a
// throw.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "platform/ports.h"
#include "vexcheck/logic.h"
#include "vexcheck/textfile.h"

namespace vexcheck {
namespace {

// Gives the words for both halves of a "must be ..., not ..." message, so each phrase has its
// article and can stand in the middle of a sentence.
const char* typeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "true or false";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date and time";
    default: return "nothing";
  }
}

// The cast matches %llX, which takes an unsigned long long. 24 characters hold the 16 digits of
// the widest value and the terminator. There is no zero padding, unlike hexWord and hexByte.
std::string hexText(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

// The walk over the parsed file. Every check returns false after recording the first problem.
struct Reader {
  // A reference, not a copy, so the string must outlive the reader. It appears in the messages,
  // and its directory is the base for a relative reference path.
  const std::string& path;
  std::string error;

  // Returns false so that a check can record its problem and give up in one statement, `return
  // fail(...)`. This overload takes a bare region, for a missing key (where the enclosing table's
  // position is used) or for a key rather than its value.
  bool fail(const toml::source_region& at, const std::string& key, const std::string& what) {
    // The first message stays even if a caller further up reports again while the failure is
    // passed back.
    if (error.empty()) {
      error = path + ":" + std::to_string(at.begin.line) + ": " + key + ": " + what;
    }
    return false;
  }
  bool fail(const toml::node& at, const std::string& key, const std::string& what) {
    return fail(at.source(), key, what);
  }

  // Types must match exactly, with no conversion: 1.0 is refused where an integer is wanted. Once
  // this has passed, the callers use as_integer(), as_table() and the like without a null check.
  bool expect(const toml::node& node, toml::node_type type, const std::string& key) {
    if (node.type() == type) return true;
    return fail(node, key, std::string("must be ") + typeName(type) + ", not " +
                               typeName(node.type()));
  }

  // The keys of a table, each one of `known`.
  bool onlyKeys(const toml::table& table, const std::string& key,
                std::initializer_list<const char*> known) {
    // Stops at the first key that is not in `known`, pointing at the key itself and listing the
    // accepted ones. At the root `key` is empty, so the unknown name takes its place in the
    // message.
    for (auto&& [name, value] : table) {
      bool found = false;
      for (const char* k : known) found |= name.str() == k;
      if (found) continue;
      std::string list;
      for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
      return fail(name.source(), key.empty() ? std::string(name.str()) : key,
                  "unknown key \"" + std::string(name.str()) + "\" (the keys here are " + list +
                      ")");
    }
    return true;
  }

  // The bounds are inclusive. `value` is written before they are checked, so after a failure it
  // may hold a number out of range; the narrowing wrappers below read into a local and copy it
  // only on success.
  bool integer(const toml::node& node, const std::string& key, int64_t low, int64_t high,
               int64_t& value) {
    if (!expect(node, toml::node_type::integer, key)) return false;
    value = node.as_integer()->get();
    if (value < low) {
      return fail(node, key, std::to_string(value) + " is below the least value, " +
                                 std::to_string(low));
    }
    if (value > high) {
      // Limits of a byte or a word are reported in hex as well: 70000 for a word gives "70000
      // (11170 hex) is over FFFF". Other limits, such as a number of points, stay decimal.
      if (high == 0xFFFF || high == 0xFF) {
        return fail(node, key, std::to_string(value) + " (" + hexText(value) + " hex) is over " +
                                   hexText(high));
      }
      return fail(node, key, std::to_string(value) + " is over the largest value, " +
                                 std::to_string(high));
    }
    return true;
  }
  // The range check comes before the cast, which would otherwise cut 65537 down to 1 without a
  // message. On failure `value` is left as it was, so a default set beforehand survives.
  bool word(const toml::node& node, const std::string& key, uint16_t& value) {
    int64_t v = 0;
    if (!integer(node, key, 0, 0xFFFF, v)) return false;
    value = static_cast<uint16_t>(v);
    return true;
  }
  bool byte(const toml::node& node, const std::string& key, uint8_t& value) {
    int64_t v = 0;
    if (!integer(node, key, 0, 0xFF, v)) return false;
    value = static_cast<uint8_t>(v);
    return true;
  }
  // The caller's bounds must lie within what an unsigned can hold, since the cast relies on them.
  // The calls here go no higher than 1000000.
  bool count(const toml::node& node, const std::string& key, int64_t low, int64_t high,
             unsigned& value) {
    int64_t v = 0;
    if (!integer(node, key, low, high, v)) return false;
    value = static_cast<unsigned>(v);
    return true;
  }
  bool text(const toml::node& node, const std::string& key, std::string& value) {
    if (!expect(node, toml::node_type::string, key)) return false;
    value = node.as_string()->get();
    return true;
  }

  // Words (or bytes, with `limit` FF) of an array.
  bool values(const toml::node& node, const std::string& key, uint16_t limit,
              std::vector<uint16_t>& out) {
    // `limit` is the largest value accepted for an item, whatever the item's size in memory; bytes
    // are also stored in 16-bit elements. Earlier contents of `out` are dropped, and an empty
    // array is accepted. After a failure `out` holds the items read before the bad one.
    if (!expect(node, toml::node_type::array, key)) return false;
    out.clear();
    for (const toml::node& item : *node.as_array()) {
      int64_t v = 0;
      if (!integer(item, key, 0, limit, v)) return false;
      out.push_back(static_cast<uint16_t>(v));
    }
    return true;
  }

  // A table key that names an address: one to four hex digits.
  bool address(const toml::key& name, const std::string& key, uint16_t& value) {
    // TOML keys are text, so the digits are converted by hand: "0200" and "200" both give 512. A
    // prefix such as 0x fails because x is not a hex digit.
    const std::string_view s = name.str();
    bool ok = !s.empty() && s.size() <= 4;
    unsigned v = 0;
    for (char c : s) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      ok &= digit >= 0;
      // A bad digit counts as 0 and the loop goes on, because `ok` already remembers the failure.
      // A key of more than four digits may wrap `v`, which does no harm as the value is then not
      // used.
      v = v * 16 + static_cast<unsigned>(digit < 0 ? 0 : digit);
    }
    if (!ok) {
      return fail(name.source(), key + "." + std::string(s),
                  "\"" + std::string(s) + "\" is not an address (one to four hex digits, as \"0200\")");
    }
    value = static_cast<uint16_t>(v);
    return true;
  }

  // A block of `n` words (or bytes) from an address must not run past FFFF.
  bool fits(const toml::node& at, const std::string& key, uint16_t address, std::size_t n,
            unsigned size) {
    // The sum is the address just after the block, so 10000 hex is still allowed. One word at FFFE
    // gives 65534 + 2 = 65536 and fits; one word at FFFF gives 65537 and is refused. The sum is
    // made in size_t, as 16 bits would wrap round to a small number.
    if (static_cast<std::size_t>(address) + n * size <= 0x10000) return true;
    const char* unit = size == 2 ? (n == 1 ? " word" : " words") : (n == 1 ? " byte" : " bytes");
    return fail(at, key, std::to_string(n) + unit + " from " + hexWord(address) +
                             (n == 1 ? " runs past FFFF" : " run past FFFF"));
  }

  // `memory` or `bytes` of a case or an expectation: address keys, arrays of values.
  bool blocks(const toml::node& node, const std::string& key, bool words,
              std::vector<MemoryBlock>& out) {
    // Each entry passes three steps in order: its key becomes the address, its array the values,
    // and then the two together are checked against the end of memory. `words` sets both the
    // largest value and the size of an element, which must agree.
    if (!expect(node, toml::node_type::table, key)) return false;
    for (auto&& [name, value] : *node.as_table()) {
      MemoryBlock block;
      const std::string at = key + "." + std::string(name.str());
      // address() gets `key` and not `at`, because it adds the entry's name to its message itself.
      if (!address(name, key, block.address)) return false;
      if (!values(value, at, words ? 0xFFFF : 0xFF, block.values)) return false;
      if (!fits(value, at, block.address, block.values.size(), words ? 2 : 1)) return false;
      out.push_back(std::move(block));
    }
    return true;
  }

  // Turns a register's name into the index used for the register arrays: ax 0, bx 1, cx 2, dx 3.
  // The same order is used in compared().
  bool registerIndex(const toml::key& name, const std::string& key, unsigned& index) {
    const std::string_view s = name.str();
    static const char* const names[] = {"ax", "bx", "cx", "dx"};
    for (unsigned i = 0; i < 4; ++i) {
      // Setting bit 20 hex turns a capital letter into its small one, so AX, Ax and ax all match.
      // The length is tested first, which keeps s[0] and s[1] within the key.
      if (s.size() == 2 && (s[0] | 0x20) == names[i][0] && (s[1] | 0x20) == 'x') {
        index = i;
        return true;
      }
    }
    return fail(name.source(), key + "." + std::string(s),
                "\"" + std::string(s) + "\" is not a register (ax, bx, cx or dx)");
  }

  // Writes just the registers that the table names; the others keep what the caller had in `out`.
  // The parameter is a reference to an array of four, so an array of another length does not
  // compile.
  bool registers(const toml::node& node, const std::string& key, uint16_t (&out)[4]) {
    if (!expect(node, toml::node_type::table, key)) return false;
    for (auto&& [name, value] : *node.as_table()) {
      unsigned r = 0;
      if (!registerIndex(name, key, r)) return false;
      if (!word(value, key + "." + std::string(name.str()), out[r])) return false;
    }
    return true;
  }

  bool switches(const toml::node& node, const std::string& key, uint8_t& nibble) {
    std::string letters;
    if (!text(node, key, letters)) return false;
    // switchesFromLetters takes a C string, which ends at the first null character. A TOML string
    // can hold one as an escape, and whatever followed it would go unread, so such a string is
    // refused first.
    if (letters.find('\0') == std::string::npos &&
        platform::switchesFromLetters(letters.c_str(), nibble))
      return true;
    return fail(node, key, "\"" + letters + "\" is not switch letters A to D (or - for none)");
  }

  bool points(const toml::node& node, const std::string& key, unsigned& value) {
    return count(node, key, 0, 1000000, value);
  }

  // For the limits in an expectation. Zero is accepted here, whereas exercise.max_instructions
  // starts at 1. The upper bound FFFFFFFF does not fit a signed 32-bit integer, hence the ll
  // suffix and the 64-bit values.
  bool limit(const toml::node& node, const std::string& key, uint64_t& value) {
    int64_t v = 0;
    if (!integer(node, key, 0, 0xFFFFFFFFll, v)) return false;
    value = static_cast<uint64_t>(v);
    return true;
  }

  // Fills in the keys that are present and leaves the rest of `ex` at the defaults parseExercise
  // gave it. The `if` statements with an initializer look a key up, skip it when it is absent and
  // fail when its value is bad.
  bool exercise(const toml::node& node, Exercise& ex) {
    if (!expect(node, toml::node_type::table, "exercise")) return false;
    const toml::table& t = *node.as_table();
    if (!onlyKeys(t, "exercise",
                  {"title", "kind", "start", "max_instructions", "wait_states", "reference"}))
      return false;
    if (const toml::node* n = t.get("title"); n && !text(*n, "exercise.title", ex.title))
      return false;
    if (const toml::node* n = t.get("kind")) {
      std::string kindText;
      if (!text(*n, "exercise.kind", kindText)) return false;
      if (kindText == "vexa") {
        ex.kind = ExerciseKind::Vexa;
      } else if (kindText == "gatelab") {
        ex.kind = ExerciseKind::Gatelab;
      } else {
        return fail(*n, "exercise.kind", "\"" + kindText + "\" is neither \"vexa\" nor \"gatelab\"");
      }
    }
    if (const toml::node* n = t.get("start"); n && !word(*n, "exercise.start", ex.start))
      return false;
    if (const toml::node* n = t.get("max_instructions")) {
      int64_t v = 0;
      if (!integer(*n, "exercise.max_instructions", 1, 0xFFFFFFFFll, v)) return false;
      ex.maxInstructions = static_cast<uint64_t>(v);
    }
    if (const toml::node* n = t.get("wait_states");
        n && !word(*n, "exercise.wait_states", ex.waitStates))
      return false;
    if (const toml::node* n = t.get("reference")) {
      std::string name;
      if (!text(*n, "exercise.reference", name)) return false;
      if (name.empty()) return fail(*n, "exercise.reference", "is empty");
      std::filesystem::path p(name);
      // A relative path is taken from the exercise file's directory, not from the working
      // directory: "../ref/sum.asm" in "labs/week3.toml" becomes "ref/sum.asm" once normalized. An
      // absolute path is used as given.
      if (p.is_relative()) p = std::filesystem::path(path).parent_path() / p;
      ex.reference = p.lexically_normal().string();
      // Kept because the reference is opened later, in parseExercise, when this node is no longer
      // at hand; the message can then still point at the line that names the file.
      ex.referenceLine = n->source().begin.line;
    }
    return true;
  }

  // An expectation is set only for the keys that are present. Values are read into locals first
  // and then assigned, so an absent key stays distinct from one that is given as 0 or false.
  bool expectation(const toml::node& node, Expectation& e) {
    const std::string key = "case.expect";
    if (!expect(node, toml::node_type::table, key)) return false;
    const toml::table& t = *node.as_table();
    if (!onlyKeys(t, key,
                  {"output", "registers", "memory", "bytes", "leds", "halted", "max_cycles",
                   "max_instructions"}))
      return false;
    if (const toml::node* n = t.get("output")) {
      // Created before the values are read, so `output = []` leaves an empty list that is present,
      // which is not the same as having no `output` key at all.
      e.output.emplace();
      if (!values(*n, key + ".output", 0xFFFF, *e.output)) return false;
    }
    if (const toml::node* n = t.get("registers")) {
      if (!expect(*n, toml::node_type::table, key + ".registers")) return false;
      for (auto&& [name, value] : *n->as_table()) {
        unsigned r = 0;
        uint16_t v = 0;
        if (!registerIndex(name, key + ".registers", r)) return false;
        if (!word(value, key + ".registers." + std::string(name.str()), v)) return false;
        e.registers[r] = v;
      }
    }
    // The key `memory` holds words and `bytes` holds bytes, hence the true and false passed to
    // blocks(); the results go to separate lists.
    if (const toml::node* n = t.get("memory"); n && !blocks(*n, key + ".memory", true, e.words))
      return false;
    if (const toml::node* n = t.get("bytes"); n && !blocks(*n, key + ".bytes", false, e.bytes))
      return false;
    if (const toml::node* n = t.get("leds")) {
      uint8_t v = 0;
      if (!byte(*n, key + ".leds", v)) return false;
      e.leds = v;
    }
    if (const toml::node* n = t.get("halted")) {
      if (!expect(*n, toml::node_type::boolean, key + ".halted")) return false;
      e.halted = n->as_boolean()->get();
    }
    if (const toml::node* n = t.get("max_cycles")) {
      uint64_t v = 0;
      if (!limit(*n, key + ".max_cycles", v)) return false;
      e.maxCycles = v;
    }
    if (const toml::node* n = t.get("max_instructions")) {
      uint64_t v = 0;
      if (!limit(*n, key + ".max_instructions", v)) return false;
      e.maxInstructions = v;
    }
    return true;
  }

  // `number` counts from 1 in file order and serves for the default name, "case 3", which a `name`
  // key replaces. `c` may be partly filled after a failure; file() drops it then and does not add
  // it to the exercise.
  bool vexaCase(const toml::table& t, unsigned number, VexaCase& c) {
    if (!onlyKeys(t, "case",
                  {"name", "points", "registers", "memory", "bytes", "switches", "input",
                   "expect"}))
      return false;
    c.name = "case " + std::to_string(number);
    if (const toml::node* n = t.get("name"); n && !text(*n, "case.name", c.name)) return false;
    if (const toml::node* n = t.get("points"); n && !points(*n, "case.points", c.points))
      return false;
    if (const toml::node* n = t.get("registers");
        n && !registers(*n, "case.registers", c.setup.registers))
      return false;
    if (const toml::node* n = t.get("memory"); n && !blocks(*n, "case.memory", true, c.setup.words))
      return false;
    if (const toml::node* n = t.get("bytes"); n && !blocks(*n, "case.bytes", false, c.setup.bytes))
      return false;
    if (const toml::node* n = t.get("switches");
        n && !switches(*n, "case.switches", c.setup.switches))
      return false;
    if (const toml::node* n = t.get("input"); n && !values(*n, "case.input", 0xFFFF, c.setup.input))
      return false;
    if (const toml::node* n = t.get("expect"); n && !expectation(*n, c.expect)) return false;
    return true;
  }

  // [low, high], inclusive, within `limit`.
  bool range(const toml::node& node, const std::string& key, uint16_t limit, Range& r) {
    // Both ends are checked against `limit` before they are narrowed to 16 bits. Equal ends are
    // accepted and stand for a single value. The size test must come first, as a.get(0) and
    // a.get(1) are dereferenced below.
    if (!expect(node, toml::node_type::array, key)) return false;
    const toml::array& a = *node.as_array();
    if (a.size() != 2) return fail(node, key, "must be [low, high]");
    int64_t low = 0, high = 0;
    if (!integer(*a.get(0), key, 0, limit, low) || !integer(*a.get(1), key, 0, limit, high))
      return false;
    if (low > high) return fail(node, key, "the low end is above the high end");
    r = Range{static_cast<uint16_t>(low), static_cast<uint16_t>(high)};
    return true;
  }

  // A block of a [[random]] table: fixed values, or { <countKey> = n, range = [low, high] }.
  bool randomBlock(const toml::node& node, const std::string& key, const char* countKey,
                   uint16_t limit, RandomBlock& b) {
    // A plain array fills `b.fixed` and leaves `b.count` alone; the table form sets `b.count`.
    // randomBlocks tells the two apart by whether the count is zero.
    if (node.is_array()) return values(node, key, limit, b.fixed);
    if (!node.is_table()) {
      return fail(node, key, std::string("must be an array of values or a table { ") + countKey +
                                 " = n, range = [low, high] }, not " + typeName(node.type()));
    }
    const toml::table& t = *node.as_table();
    // The name of the count key depends on the place: words, bytes or values. So { words = 8 } is
    // accepted under random.memory but is an unknown key under random.bytes.
    if (!onlyKeys(t, key, {countKey, "range"})) return false;
    const toml::node* n = t.get(countKey);
    if (n == nullptr) return fail(node, key, std::string("needs ") + countKey + " = n");
    // The least count is 1, so a block in the table form can't be taken for a fixed one, whose
    // count is 0. The upper bound covers the whole of memory in bytes; for a block with an
    // address, fits() makes the exact check afterwards.
    if (!count(*n, key + "." + countKey, 1, 0x10000, b.count)) return false;
    // Without a `range` key the values may be anything from 0 to `limit`, both included.
    b.range = Range{0, limit};
    if (const toml::node* r = t.get("range"); r && !range(*r, key + ".range", limit, b.range))
      return false;
    return true;
  }

  // The counterpart of blocks() for [[random]] tables, with the same order of steps: address,
  // contents, then the check against the end of memory.
  bool randomBlocks(const toml::node& node, const std::string& key, bool words,
                    std::vector<RandomBlock>& out) {
    if (!expect(node, toml::node_type::table, key)) return false;
    for (auto&& [name, value] : *node.as_table()) {
      RandomBlock b;
      const std::string at = key + "." + std::string(name.str());
      if (!address(name, key, b.address)) return false;
      if (!randomBlock(value, at, words ? "words" : "bytes", words ? 0xFFFF : 0xFF, b))
        return false;
      // The number of elements the block will take up, known even though random values are not
      // made yet. For { words = 8 } at FFF0 it is 8, and 65520 + 16 = 65536 just fits; 9 words
      // would be refused.
      const std::size_t n = b.count != 0 ? b.count : b.fixed.size();
      if (!fits(value, at, b.address, n, words ? 2 : 1)) return false;
      out.push_back(std::move(b));
    }
    return true;
  }

  // "output", "ax" to "dx", "leds", "memory:AAAA[-BBBB]", "bytes:AAAA[-BBBB]".
  bool compared(const toml::node& node, const std::string& key, Compared& c) {
    std::string s;
    if (!text(node, key, s)) return false;
    std::string lower;
    // Small letters are made for matching, so "AX" and "Memory:02ff" are accepted. `s` keeps the
    // original spelling for the messages.
    for (char ch : s) lower += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    static const char* const names[] = {"ax", "bx", "cx", "dx"};
    for (uint8_t r = 0; r < 4; ++r) {
      if (lower == names[r]) {
        c = Compared{Compared::Register, r, 0, 0};
        return true;
      }
    }
    if (lower == "output") {
      c = Compared{Compared::Output, 0, 0, 0};
      return true;
    }
    if (lower == "leds") {
      c = Compared{Compared::Leds, 0, 0, 0};
      return true;
    }
    const bool words = lower.rfind("memory:", 0) == 0;
    const bool bytes = lower.rfind("bytes:", 0) == 0;
    const std::string bad = "\"" + s + "\" is none of output, ax, bx, cx, dx, leds, "
                            "memory:AAAA-BBBB, bytes:AAAA-BBBB";
    if (!words && !bytes) return fail(node, key, bad);
    // Cuts off the prefix, 7 characters for "memory:" and 6 for "bytes:".
    const std::string addresses = lower.substr(words ? 7 : 6);
    const std::size_t dash = addresses.find('-');
    // Expects small letters, which `lower` provides. An empty string is refused, so "bytes:-0210"
    // and "bytes:0200-" both end in the general message.
    auto hex = [](const std::string& digits, unsigned& v) {
      if (digits.empty() || digits.size() > 4) return false;
      v = 0;
      for (char ch : digits) {
        const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
      }
      return true;
    };
    unsigned first = 0, last = 0;
    // Without a dash, `dash` is npos and substr takes the whole text, so this line serves a single
    // address as well as a range.
    if (!hex(addresses.substr(0, dash), first)) return fail(node, key, bad);
    if (dash == std::string::npos) {
      // `last` is the address of the last byte, included. A single address means one element, so
      // for a word it reaches one byte further: "memory:0200" covers 0200 to 0201.
      last = words ? first + 1 : first;
    } else if (!hex(addresses.substr(dash + 1), last)) {
      return fail(node, key, bad);
    }
    if (last < first) return fail(node, key, "\"" + s + "\": the range ends before it starts");
    // Two written addresses can't exceed FFFF, having at most four digits each. This catches
    // "memory:FFFF", whose word would end at 10000 hex, and it must come before the address is
    // narrowed.
    if (last > 0xFFFF) return fail(node, key, "\"" + s + "\" runs past FFFF");
    // Both ends are included: "memory:0200-0207" gives 8 bytes, stored as 4 words. The full range
    // 0000-FFFF gives 65536, which needs more than 16 bits.
    const unsigned n = last - first + 1;
    if (words && n % 2 != 0) {
      return fail(node, key, "\"" + s + "\" is not a whole number of words (a word is two bytes: " +
                                 "memory:" + hexWord(static_cast<uint16_t>(first)) + "-" +
                                 hexWord(static_cast<uint16_t>(first + 1)) + " is one)");
    }
    c = Compared{words ? Compared::Words : Compared::Bytes, 0, static_cast<uint16_t>(first),
                 words ? n / 2 : n};
    return true;
  }

  // `count` and `compare` are required and the other keys are optional. This only reads the
  // description of the cases; no random value is made here.
  bool random(const toml::table& t, unsigned number, RandomCases& r) {
    r.line = t.source().begin.line;
    if (!onlyKeys(t, "random",
                  {"name", "points", "count", "seed", "registers", "memory", "bytes", "switches",
                   "input", "compare"}))
      return false;
    // The first table keeps the default name of RandomCases; later ones are numbered, "random 2"
    // and so on, unless a `name` key replaces it.
    if (number > 1) r.name = "random " + std::to_string(number);
    if (const toml::node* n = t.get("name"); n && !text(*n, "random.name", r.name)) return false;
    if (const toml::node* n = t.get("points"); n && !points(*n, "random.points", r.points))
      return false;
    const toml::node* n = t.get("count");
    if (n == nullptr) return fail(t.source(), "random.count", "missing (how many cases to make)");
    if (!count(*n, "random.count", 1, 100000, r.count)) return false;
    if (const toml::node* s = t.get("seed")) {
      if (!expect(*s, toml::node_type::integer, "random.seed")) return false;
      // The whole range of TOML's signed 64-bit integers is accepted. A negative seed wraps to a
      // large unsigned one, -1 to the largest, and distinct seeds stay distinct.
      r.seed = static_cast<uint64_t>(s->as_integer()->get());
    }
    if (const toml::node* regs = t.get("registers")) {
      if (!expect(*regs, toml::node_type::table, "random.registers")) return false;
      for (auto&& [name, value] : *regs->as_table()) {
        unsigned i = 0;
        const std::string at = "random.registers." + std::string(name.str());
        if (!registerIndex(name, "random.registers", i)) return false;
        Range range;
        if (value.is_integer()) {
          // A single value becomes a range with equal ends, so `ax = 5` is stored as [5, 5] and
          // both spellings end up in one form.
          if (!word(value, at, range.low)) return false;
          range.high = range.low;
        } else if (!value.is_array()) {
          // Written with `this->` in the next test because the local variable `range` hides the
          // method of that name.
          return fail(value, at, std::string("must be a value or [low, high], not ") +
                                     typeName(value.type()));
        } else if (!this->range(value, at, 0xFFFF, range)) {
          return false;
        }
        r.registers[i] = range;
      }
    }
    if (const toml::node* m = t.get("memory"); m && !randomBlocks(*m, "random.memory", true, r.words))
      return false;
    if (const toml::node* b = t.get("bytes"); b && !randomBlocks(*b, "random.bytes", false, r.bytes))
      return false;
    if (const toml::node* s = t.get("switches"); s && !switches(*s, "random.switches", r.switches))
      return false;
    if (const toml::node* in = t.get("input");
        in && !randomBlock(*in, "random.input", "values", 0xFFFF, r.input))
      return false;
    const toml::node* c = t.get("compare");
    if (c == nullptr) {
      return fail(t.source(), "random.compare",
                  "missing (what to compare with the reference: output, ax, leds, ...)");
    }
    if (!expect(*c, toml::node_type::array, "random.compare")) return false;
    for (const toml::node& item : *c->as_array()) {
      Compared one;
      if (!compared(item, "random.compare", one)) return false;
      r.compare.push_back(one);
    }
    // An empty list has the right type and passes the loop without an error, so it needs its own
    // check: a random case has to name something to compare.
    if (r.compare.empty()) return fail(*c, "random.compare", "is empty");
    return true;
  }

  // Three ways of giving the function, an expression, a number or a truth table, all end as the
  // same 16-bit `c.expected`, so later code need not know which one was used.
  bool logicCase(const toml::table& t, unsigned number, LogicCase& c) {
    if (!onlyKeys(t, "case",
                  {"name", "points", "function", "equals", "function_number", "truth_table"}))
      return false;
    c.name = "case " + std::to_string(number);
    if (const toml::node* n = t.get("name"); n && !text(*n, "case.name", c.name)) return false;
    if (const toml::node* n = t.get("points"); n && !points(*n, "case.points", c.points))
      return false;
    const toml::node* f = t.get("function");
    if (f == nullptr) return fail(t.source(), "case.function", "missing (the function's letter, E to Z)");
    std::string letter;
    if (!text(*f, "case.function", letter)) return false;
    // Text that is not exactly one character becomes 0, which lies below 'E' and so fails the
    // range test along with A to D, digits and signs.
    const char upper = letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z'
                           ? static_cast<char>(letter[0] - 'a' + 'A')
                           : letter.size() == 1 ? letter[0] : 0;
    if (upper < 'E' || upper > 'Z') {
      return fail(*f, "case.function",
                  "\"" + letter + "\" is not a function's name (one letter, E to Z)");
    }
    c.function = static_cast<uint8_t>(upper);
    const toml::node* equals = t.get("equals");
    const toml::node* functionNumber = t.get("function_number");
    const toml::node* table = t.get("truth_table");
    // Each comparison counts as 0 or 1, so the sum is the number of keys given. Both none and more
    // than one are refused, which lets the last branch below use `table` without a null check.
    if ((equals != nullptr) + (functionNumber != nullptr) + (table != nullptr) != 1) {
      return fail(t.source(), "case",
                  "needs exactly one of equals, function_number and truth_table");
    }
    if (equals != nullptr) {
      std::string expression, problem;
      if (!text(*equals, "case.equals", expression)) return false;
      if (!expressionFunction(expression, c.expected, problem))
        return fail(*equals, "case.equals", "\"" + expression + "\": " + problem);
    } else if (functionNumber != nullptr) {
      if (!word(*functionNumber, "case.function_number", c.expected)) return false;
    } else {
      std::string rows, digits;
      if (!text(*table, "case.truth_table", rows)) return false;
      for (char ch : rows) {
        // Blanks and underscores may group the digits, as in "0110 1001"; they don't count as
        // rows.
        if (ch == ' ' || ch == '_') continue;
        if (ch != '0' && ch != '1') {
          return fail(*table, "case.truth_table",
                      "\"" + rows + "\" holds something other than the digits 0 and 1");
        }
        digits += ch;
      }
      const std::size_t n = digits.size();
      // The size must be one of these before the loop below: an empty text would make `i % n`
      // divide by zero, and the short tables must divide 16 evenly to repeat whole.
      if (n != 2 && n != 4 && n != 8 && n != 16) {
        return fail(*table, "case.truth_table",
                    "has " + std::to_string(n) +
                        " rows; a table has 16 (A to D), 8 (A to C), 4 (A, B) or 2 (A)");
      }
      c.expected = 0;
      // Row i goes to bit i, the first digit to the lowest bit. A shorter table repeats until 16
      // rows are filled: "0001" sets bits 3, 7, 11 and 15, giving 8888 hex, so the result does not
      // depend on the inputs left out.
      for (unsigned i = 0; i < 16; ++i)
        if (digits[i % n] == '1') c.expected = static_cast<uint16_t>(c.expected | (1u << i));
    }
    return true;
  }

  // An array of tables ([[case]], [[random]]).
  bool tables(const toml::node& node, const std::string& key, std::vector<const toml::table*>& out) {
    // The test covers every element, so as_table() below does not return null. The pointers put in
    // `out` lead into the parsed document and hold only while parseExercise keeps it.
    if (!node.is_array() || !node.as_array()->is_array_of_tables()) {
      return fail(node, key, "must be written as [[" + key + "]] tables");
    }
    for (const toml::node& item : *node.as_array()) out.push_back(item.as_table());
    return true;
  }

  bool file(const toml::table& root, Exercise& ex) {
    if (!onlyKeys(root, "", {"exercise", "case", "random"})) return false;
    const toml::node* head = root.get("exercise");
    if (head == nullptr) return fail(root.source(), "exercise", "missing: the file needs an [exercise] table");
    // Read before the cases wherever it stands in the file, because `kind` decides which reader
    // and which list each [[case]] goes to.
    if (!exercise(*head, ex)) return false;
    std::vector<const toml::table*> cases, randoms;
    if (const toml::node* n = root.get("case"); n && !tables(*n, "case", cases)) return false;
    if (const toml::node* n = root.get("random"); n && !tables(*n, "random", randoms)) return false;
    unsigned number = 0;
    for (const toml::table* t : cases) {
      ++number;
      if (ex.kind == ExerciseKind::Vexa) {
        VexaCase c;
        if (!vexaCase(*t, number, c)) return false;
        ex.cases.push_back(std::move(c));
      } else {
        LogicCase c;
        if (!logicCase(*t, number, c)) return false;
        ex.logicCases.push_back(std::move(c));
      }
    }
    // Random tables are numbered on their own, from 1, whatever the number of [[case]] tables.
    number = 0;
    for (const toml::table* t : randoms) {
      if (ex.kind == ExerciseKind::Gatelab) {
        return fail(t->source(), "random", "[[random]] cases are for kind = \"vexa\" exercises");
      }
      RandomCases r;
      if (!random(*t, ++number, r)) return false;
      ex.randoms.push_back(std::move(r));
    }
    // Checked after the loop, so a mistake inside a [[random]] table is reported before the
    // missing reference. `randoms` is not empty here, as each entry of ex.randoms came from one of
    // its tables.
    if (!ex.randoms.empty() && ex.reference.empty()) {
      return fail(randoms.front()->source(), "exercise.reference",
                  "missing: [[random]] cases need a reference solution");
    }
    // An exercise needs at least one case of either sort. Random tables are asked about
    // separately, since caseCount() does not include them.
    if (ex.caseCount() == 0 && ex.randoms.empty()) {
      return fail(root.source(), "case", "the exercise has no [[case]] (and no [[random]] table)");
    }
    return true;
  }
};

}  // namespace

// Four digits with leading zeros, the way addresses are written in exercise files: 512 gives
// "0200". The buffer is exactly four digits and the terminator.
std::string hexWord(uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string hexByte(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// One of the two lists stays empty after file(), as the exercise's kind sends all the cases to the
// same one, so the sum is simply the number of [[case]] tables.
std::size_t Exercise::caseCount() const { return cases.size() + logicCases.size(); }

bool parseExercise(const std::string& path, const std::string& text, Exercise& exercise,
                   std::string& error) {
  // Starts from defaults, so nothing is left over from an earlier exercise. `path` and `text` must
  // therefore not refer to strings inside `exercise`. After a failure it may be partly filled and
  // should not be used.
  exercise = Exercise{};
  exercise.path = path;
  // The default title, the file's name without directory and extension: "labs/week3.toml" gives
  // "week3". It is set before the walk so that a `title` key can replace it.
  exercise.title = std::filesystem::path(path).stem().string();
  toml::parse_result parsed = toml::parse(text, std::string_view(path));
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    error = path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  }
  Reader reader{path, {}};
  if (!reader.file(parsed.table(), exercise)) {
    error = reader.error;
    return false;
  }
  // Reads the reference just to find out now that it can be read; the text is dropped at the end
  // of the block. An exercise that names a reference fails here if the file can't be read, even
  // when it has no [[random]] table.
  if (!exercise.reference.empty()) {
    std::string reference, problem;
    if (!readTextFile(exercise.reference, submissionSizeLimit, reference, problem)) {
      error = path + ":" + std::to_string(exercise.referenceLine) + ": exercise.reference: " +
              exercise.reference + " " + problem;
      return false;
    }
  }
  return true;
}

// A file that can't be read gives a message without a line number, as there is no text to point
// into. The later errors come from parseExercise with the path already in front, so they are
// passed on unchanged.
bool readExercise(const std::string& path, Exercise& exercise, std::string& error) {
  std::string text, problem;
  if (!readTextFile(path, exerciseSizeLimit, text, problem)) {
    error = path + ": " + problem;
    return false;
  }
  return parseExercise(path, text, exercise, error);
}

}  // namespace vexcheck
