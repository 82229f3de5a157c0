/*
 * Reads one JSON text by recursive descent into a tree of JsonValue, and holds a UTF-8 check and a
 * string quoter that work without the parser. Value looks at one character and picks the routine
 * for that kind; arrays and objects call Value again for what they hold. The routines share one
 * offset, pos_, which moves forward only and is the place an error names. The first fault throws,
 * so no partial tree gets out. The accessors test the type held before they touch the variant.
 */
#include "tests/support/json.h"

#include <cstdlib>
#include <stdexcept>

#include "text/cp437.h"

namespace pel::test {
namespace {

// Keeps a view of the text, not a copy, so the text must outlive the parser; ParseJson's temporary
// ends within its own call.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // White space after the value is skipped before the end is tested, so "1 " passes while "1 2"
  // fails at offset 2.
  JsonValue Document() {
    JsonValue value = Value();
    SkipSpace();
    if (pos_ != text_.size()) Fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  char Next() {
    if (pos_ >= text_.size()) Fail("unexpected end");
    return text_[pos_++];
  }

  // substr cuts the count at the end of the text, so a short tail compares unequal instead of
  // being read past. On a mismatch pos_ stays put and the error names where the word should begin.
  void Expect(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) Fail("expected " + std::string(word));
    pos_ += word.size();
  }

  JsonValue Value() {
    SkipSpace();
    if (pos_ >= text_.size()) Fail("no value");
    switch (text_[pos_]) {
      case '{': return ObjectValue();
      case '[': return ArrayValue();
      case '"': return JsonValue(String());
      case 't': Expect("true"); return JsonValue(true);
      case 'f': Expect("false"); return JsonValue(false);
      case 'n': Expect("null"); return JsonValue();
      // Whatever starts no other kind lands here too: for "x" Number finds no digit and fails with
      // "expected a value".
      default: return Number();
    }
  }

  JsonValue ObjectValue() {
    JsonValue::Object object;
    Expect("{");
    SkipSpace();
    // The empty object is settled before the loop, because the loop wants a name each time round.
    // That is also what refuses a comma before the closing brace.
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return JsonValue(std::move(object));
    }
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') Fail("expected a member name");
      std::string key = String();
      SkipSpace();
      Expect(":");
      // A repeated name keeps the later value: {"a":1,"a":2} gives a = 2.
      object[key] = Value();
      SkipSpace();
      const char c = Next();
      if (c == '}') return JsonValue(std::move(object));
      if (c != ',') Fail("expected , or }");
    }
  }

  JsonValue ArrayValue() {
    JsonValue::Array array;
    Expect("[");
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return JsonValue(std::move(array));
    }
    for (;;) {
      // A comma before the closing bracket is refused here: for "[1,]" Value meets "]" and hands
      // it to Number, which fails.
      array.push_back(Value());
      SkipSpace();
      const char c = Next();
      if (c == ']') return JsonValue(std::move(array));
      if (c != ',') Fail("expected , or ]");
    }
  }

  // Takes exactly four digits, the highest first, in either case: "00e9" builds 0, 0, 0xE, then
  // 0xE9.
  unsigned Hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = Next();
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        Fail("bad \\u escape");
      }
    }
    return value;
  }

  std::string String() {
    Expect("\"");
    std::string out;
    for (;;) {
      const char c = Next();
      if (c == '"') return out;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = Next();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            Expect("\\u");
            const unsigned low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail("lone low surrogate");
          }
          AppendUtf8(out, cp);
          break;
        }
        default: Fail("bad escape");
      }
    }
  }

  // Walks the JSON grammar first and converts last, since strtod alone would also take forms JSON
  // forbids, such as "0x10" or "inf".
  JsonValue Number() {
    const size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    const size_t int_start = pos_;
    const size_t int_digits = digits();
    if (int_digits == 0) Fail("expected a value");
    // A single 0 may stand before a point or exponent, so "0.5" and "-0" pass and "01" does not.
    if (int_digits > 1 && text_[int_start] == '0') Fail("leading zero");
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) Fail("no digits after the point");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) Fail("no exponent digits");
    }
    // strtod needs a terminated string, which a view into the middle of the text is not; hence the
    // copy.
    const std::string number(text_.substr(start, pos_ - start));
    return JsonValue(std::strtod(number.c_str(), nullptr));
  }

  std::string_view text_;
  size_t pos_ = 0;
};

[[noreturn]] void WrongType(const char* wanted) {
  throw std::runtime_error(std::string("JSON: the value is no ") + wanted);
}

}  // namespace

bool JsonValue::boolean() const {
  if (!is_bool()) WrongType("boolean");
  return std::get<bool>(value_);
}
double JsonValue::number() const {
  if (!is_number()) WrongType("number");
  return std::get<double>(value_);
}
const std::string& JsonValue::string() const {
  if (!is_string()) WrongType("string");
  return std::get<std::string>(value_);
}
// The variant holds a shared pointer, so copies of a JsonValue share one array, and the reference
// lasts as long as one of them does. object() works the same way.
const JsonValue::Array& JsonValue::array() const {
  if (!is_array()) WrongType("array");
  return *std::get<std::shared_ptr<Array>>(value_);
}
const JsonValue::Object& JsonValue::object() const {
  if (!is_object()) WrongType("object");
  return *std::get<std::shared_ptr<Object>>(value_);
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  const Object& members = object();
  auto it = members.find(key);
  if (it == members.end()) throw std::runtime_error("JSON: no member " + key);
  return it->second;
}

// Asks without throwing: a value that is no object simply has no members. A member whose value is
// null counts as present.
bool JsonValue::has(const std::string& key) const { return is_object() && object().count(key) > 0; }

JsonValue ParseJson(std::string_view text) { return Parser(text).Document(); }

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t cp = 0, minimum = 0;
    // The lead byte sets the length and the smallest code point that needs it. 0x80 to 0xBF only
    // continue a character, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 up would pass
    // U+10FFFF, so these are refused.
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // Must come before the loop below, which reads length - 1 bytes past the lead without looking
    // for the end.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80
    // to 0x110000.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string JsonQuoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace pel::test
