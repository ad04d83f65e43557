// Control bytes of outside text written as escapes.
#include "platform/printable.h"

#include <cstdint>

namespace platform {
namespace {

void escape(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// The length of the UTF-8 sequence at `at` of a character from U+00A0 up, or 0.
size_t shownSequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  const uint32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};  // shorter forms are not UTF-8
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\\') {
      out += "\\\\";
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      escape(out, byte);
      ++at;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++at;
    } else if (const size_t length = shownSequence(text, at)) {
      out.append(text.substr(at, length));
      at += length;
    } else if (byte <= 0x9F) {
      escape(out, byte);  // a C1 control as a single byte
      ++at;
    } else if (byte == 0xC2 && at + 1 < text.size() &&
               (static_cast<unsigned char>(text[at + 1]) & 0xE0) == 0x80) {
      // A C1 control in UTF-8 (shownSequence took C2 A0 and up).
      escape(out, byte);
      escape(out, static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else {
      out += static_cast<char>(byte);  // not UTF-8: a terminal shows it as a character
      ++at;
    }
  }
  return out;
}

}  // namespace platform
