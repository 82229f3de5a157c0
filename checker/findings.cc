/*
 * Turns findings into output lines and an exit status. FindingText and FindingJson each format one
 * finding, while StatusFor and WithoutRepeats work on the whole list. JSON strings go through
 * JsonString, which uses Utf8Length to tell text that is already UTF-8 from single bytes that must
 * be converted.
 */
#include "checker/findings.h"

#include <algorithm>
#include <cstdint>

#include "base/strings.h"
#include "text/cp437.h"

namespace pel::checker {
namespace {

std::string_view LevelWord(Level level) {
  switch (level) {
    case Level::kNote: return "note";
    case Level::kWarning: return "warning";
    case Level::kError: return "error";
  }
  return "note";
}

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
size_t Utf8Length(std::string_view text, size_t at) {
  // Bytes are compared as unsigned, since a plain char may be signed and would then make 0xC2
  // negative.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  // The lead bytes 0xC0, 0xC1 and 0xF5 upward fit no range: the first two could only begin
  // overlong forms, the others code points that are too large.
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  // Also refuses a sequence cut off by the end of the text, so the loop below never reads past it.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  // No overlong forms, surrogates or code points past U+10FFFF.
  const unsigned char second = byte(at + 1);
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second >= 0xA0) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second >= 0x90) return 0;
  return length;
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
    } else if (b < 32 || b == 127) {
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else if (b < 128) {
      out.push_back(static_cast<char>(b));
    } else if (const size_t n = Utf8Length(text, i); n > 0) {
      // A whole sequence is copied and stepped over at once: C3 A9 passes as one character, while
      // a lone E9 falls to the branch below and becomes a glyph.
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      out += Cp437Glyph(b);
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

std::string NumberOrNull(int n) { return n > 0 ? std::to_string(n) : "null"; }

}  // namespace

std::string FindingText(const Finding& f) {
  std::string line = f.file;
  if (f.item > 0) line += ":" + std::to_string(f.item);
  line += ": ";
  line += LevelWord(f.level);
  line += ": ";
  line += f.message;
  // The line end is added after the replacement, or it would itself become a question mark.
  return ControlsAsQuestionMarks(line) + "\n";
}

std::string FindingJson(const Finding& f) {
  return "{\"level\":" + JsonString(LevelWord(f.level)) + ",\"code\":" + JsonString(f.code) +
         ",\"file\":" + JsonString(f.file) + ",\"item\":" + NumberOrNull(f.item) +
         ",\"line\":" + NumberOrNull(f.line) + ",\"node\":" + JsonString(f.node) +
         ",\"message\":" + JsonString(f.message) + "}\n";
}

int StatusFor(const std::vector<Finding>& findings) {
  int status = 0;
  for (const Finding& f : findings) {
    // An error settles the status at once; a warning does not, because an error may still follow:
    // warning then note gives 1, warning then error gives 2.
    if (f.level == Level::kError) return 2;
    if (f.level == Level::kWarning) status = 1;
  }
  return status;
}

std::vector<Finding> WithoutRepeats(const std::vector<Finding>& findings) {
  std::vector<Finding> kept;
  for (const Finding& f : findings) {
    // Node and line are not compared, so the same finding made for two nodes is kept once, with
    // the node of the first. Order is preserved, at the cost of comparing each finding with those
    // already kept.
    const bool repeat = std::any_of(kept.begin(), kept.end(), [&](const Finding& k) {
      return k.level == f.level && k.code == f.code && k.file == f.file && k.item == f.item &&
             k.message == f.message;
    });
    if (!repeat) kept.push_back(f);
  }
  return kept;
}

}  // namespace pel::checker
