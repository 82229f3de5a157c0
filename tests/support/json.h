// A small JSON reader and writer for the tests: the messages of the
// browser's remote-debugging protocol and the JSON Lines pelview writes.
//
// Parse reads one JSON text (RFC 8259) into a Value; numbers are doubles,
// strings UTF-8 (\u escapes and surrogate pairs decoded). A text that is not
// valid JSON, or has anything but white space after the value, throws
// std::runtime_error naming the offset.
#ifndef PEL_TESTS_SUPPORT_JSON_H_
#define PEL_TESTS_SUPPORT_JSON_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pel::test {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue>;

  JsonValue() = default;  // null
  explicit JsonValue(bool b) : value_(b) {}
  explicit JsonValue(double d) : value_(d) {}
  explicit JsonValue(std::string s) : value_(std::move(s)) {}
  explicit JsonValue(Array a) : value_(std::make_shared<Array>(std::move(a))) {}
  explicit JsonValue(Object o) : value_(std::make_shared<Object>(std::move(o))) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  bool is_bool() const { return std::holds_alternative<bool>(value_); }
  bool is_number() const { return std::holds_alternative<double>(value_); }
  bool is_string() const { return std::holds_alternative<std::string>(value_); }
  bool is_array() const { return std::holds_alternative<std::shared_ptr<Array>>(value_); }
  bool is_object() const { return std::holds_alternative<std::shared_ptr<Object>>(value_); }

  // The value as that type; throws std::runtime_error for another type.
  bool boolean() const;
  double number() const;
  const std::string& string() const;
  const Array& array() const;
  const Object& object() const;

  // A member of an object; throws when this is no object or has no `key`.
  const JsonValue& operator[](const std::string& key) const;
  bool has(const std::string& key) const;

 private:
  std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      value_;
};

JsonValue ParseJson(std::string_view text);

// `text` as a JSON string literal, quotes included.
std::string JsonQuoted(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_JSON_H_
