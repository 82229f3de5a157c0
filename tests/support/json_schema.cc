/*
 * Walks a schema and a value together and gathers a text for each check the value misses.
 * SchemaErrors looks at the root's "$schema", then Checker goes down by recursion: references,
 * allOf, items and members report into the caller's list, while anyOf and oneOf try their branches
 * on lists of their own. A fault in the value is recorded and the walk goes on; a schema it cannot
 * apply throws. The place starts empty and grows by "/" and a name or index.
 */
#include "tests/support/json_schema.h"

#include <cmath>
#include <regex>
#include <set>
#include <stdexcept>

namespace pel::test {
namespace {

// Accepted without any check of the value; of these, "$defs" is read by Resolve when a reference
// points into it.
const std::set<std::string> kAnnotations = {"$schema", "$id",         "$comment",
                                            "title",   "description", "$defs"};
// A name listed here must have its code in Check or CheckObject; listed without it, the keyword
// would pass in silence.
const std::set<std::string> kChecks = {"$ref",       "type",     "enum",    "const",
                                       "properties", "required", "items",   "minLength",
                                       "maxLength",  "pattern",  "minimum", "maximum",
                                       "allOf",      "anyOf",    "oneOf",   "additionalProperties"};

// Each step takes the case where either side is of a kind and then demands it of both, so mixed
// kinds are unequal. What reaches the end is two objects.
bool Equal(const JsonValue& a, const JsonValue& b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  if (a.is_bool() || b.is_bool()) return a.is_bool() && b.is_bool() && a.boolean() == b.boolean();
  if (a.is_number() || b.is_number()) {
    return a.is_number() && b.is_number() && a.number() == b.number();
  }
  if (a.is_string() || b.is_string()) {
    return a.is_string() && b.is_string() && a.string() == b.string();
  }
  if (a.is_array() || b.is_array()) {
    if (!a.is_array() || !b.is_array() || a.array().size() != b.array().size()) return false;
    for (size_t i = 0; i < a.array().size(); ++i) {
      if (!Equal(a.array()[i], b.array()[i])) return false;
    }
    return true;
  }
  // With equal sizes, finding each key of `a` in `b` is enough; no second pass from `b` is needed.
  if (a.object().size() != b.object().size()) return false;
  for (const auto& [key, value] : a.object()) {
    if (!b.has(key) || !Equal(value, b[key])) return false;
  }
  return true;
}

bool HasType(const JsonValue& value, const std::string& type) {
  if (type == "null") return value.is_null();
  if (type == "boolean") return value.is_bool();
  if (type == "number") return value.is_number();
  // Goes by the value, not the spelling: 3.0 is an integer, 3.5 is not, as its floor is 3.
  if (type == "integer") return value.is_number() && std::floor(value.number()) == value.number();
  if (type == "string") return value.is_string();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  throw std::runtime_error("JSON Schema: unknown type '" + type + "'");
}

// Characters of UTF-8 text: the bytes that begin one.
size_t Characters(const std::string& text) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted, so the two bytes C3 A9 make one
  // character.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Keeps a reference to the root schema, which must outlive the checker: "$ref" is looked up from
// the root however deep the walk is.
class Checker {
 public:
  explicit Checker(const JsonValue& root) : root_(root) {}

  void Check(const JsonValue& schema, const JsonValue& value, const std::string& where,
             std::vector<std::string>& errors) const {
    // A schema may be plain true or false. This is how "additionalProperties": false works: each
    // extra member is checked against false and reported.
    if (schema.is_bool()) {
      if (!schema.boolean()) errors.push_back(where + ": no value is allowed here");
      return;
    }
    // Runs before the checks, so a schema with an unknown keyword throws whatever the value is.
    for (const auto& [keyword, argument] : schema.object()) {
      if (kAnnotations.count(keyword) == 0 && kChecks.count(keyword) == 0) {
        throw std::runtime_error("JSON Schema: keyword '" + keyword +
                                 "' is not known to this checker");
      }
    }
    auto fail = [&](const std::string& what) { errors.push_back(where + ": " + what); };
    // The target adds to the keywords beside "$ref" and does not replace them; both must hold.
    if (schema.has("$ref")) Check(Resolve(schema["$ref"].string()), value, where, errors);
    if (schema.has("type")) {
      const JsonValue& type = schema["type"];
      bool any = false;
      if (type.is_string()) {
        any = HasType(value, type.string());
      } else {
        for (const JsonValue& t : type.array()) any = any || HasType(value, t.string());
      }
      if (!any) fail("not of the type the schema names");
    }
    if (schema.has("enum")) {
      bool any = false;
      for (const JsonValue& v : schema["enum"].array()) any = any || Equal(v, value);
      if (!any) fail("not one of the values listed");
    }
    if (schema.has("const") && !Equal(schema["const"], value)) fail("not the one value allowed");
    // From here on, checks for one kind are skipped for values of another: "minLength" says
    // nothing about a number. Only "type" refuses the wrong kind.
    if (value.is_object()) CheckObject(schema, value, where, errors);
    if (value.is_array() && schema.has("items")) {
      for (size_t i = 0; i < value.array().size(); ++i) {
        Check(schema["items"], value.array()[i], where + "/" + std::to_string(i), errors);
      }
    }
    if (value.is_string()) {
      const size_t length = Characters(value.string());
      if (schema.has("minLength") && length < schema["minLength"].number()) fail("too short");
      if (schema.has("maxLength") && length > schema["maxLength"].number()) fail("too long");
      if (schema.has("pattern") &&
          !std::regex_search(value.string(),
                             std::regex(schema["pattern"].string(), std::regex::ECMAScript))) {
        fail("'" + value.string() + "' does not match " + schema["pattern"].string());
      }
    }
    if (value.is_number()) {
      if (schema.has("minimum") && value.number() < schema["minimum"].number()) fail("too small");
      if (schema.has("maximum") && value.number() > schema["maximum"].number()) fail("too large");
    }
    // Tries a branch on a list of its own, so a branch that fails inside an anyOf that is met
    // leaves no errors behind.
    auto passes = [&](const JsonValue& sub) {
      std::vector<std::string> sub_errors;
      Check(sub, value, where, sub_errors);
      return sub_errors.empty();
    };
    if (schema.has("allOf")) {
      for (const JsonValue& sub : schema["allOf"].array()) Check(sub, value, where, errors);
    }
    if (schema.has("anyOf")) {
      bool any = false;
      for (const JsonValue& sub : schema["anyOf"].array()) any = any || passes(sub);
      if (!any) fail("meets none of anyOf");
    }
    if (schema.has("oneOf")) {
      int met = 0;
      std::vector<std::string> first_errors;
      // Runs all branches without stopping at a match, since a second match is a fault too.
      for (const JsonValue& sub : schema["oneOf"].array()) {
        std::vector<std::string> sub_errors;
        Check(sub, value, where, sub_errors);
        if (sub_errors.empty()) {
          ++met;
        } else if (first_errors.empty()) {
          first_errors = sub_errors;
        }
      }
      if (met != 1) {
        fail("meets " + std::to_string(met) + " of oneOf, not exactly one");
        // The first failing branch's errors help only when none was met; with two met they would
        // not explain the fault.
        if (met == 0) errors.insert(errors.end(), first_errors.begin(), first_errors.end());
      }
    }
  }

 private:
  void CheckObject(const JsonValue& schema, const JsonValue& value, const std::string& where,
                   std::vector<std::string>& errors) const {
    if (schema.has("required")) {
      for (const JsonValue& name : schema["required"].array()) {
        if (!value.has(name.string())) errors.push_back(where + ": no member " + name.string());
      }
    }
    for (const auto& [key, member] : value.object()) {
      const std::string at = where + "/" + key;
      // "additionalProperties" covers only members this same schema object does not list; names
      // listed behind "$ref" or "allOf" do not count. With only "a" listed and false for the rest,
      // {"a":1,"b":2} gives one error, at "/b".
      if (schema.has("properties") && schema["properties"].has(key)) {
        Check(schema["properties"][key], member, at, errors);
      } else if (schema.has("additionalProperties")) {
        Check(schema["additionalProperties"], member, at, errors);
      }
    }
  }

  const JsonValue& Resolve(const std::string& ref) const {
    if (ref == "#") return root_;
    const std::string prefix = "#/$defs/";
    // rfind from position 0 tests for the prefix only. The rest is taken as one key, so
    // "#/$defs/a/b" looks for a definition named "a/b".
    if (ref.rfind(prefix, 0) != 0 || !root_.has("$defs") ||
        !root_["$defs"].has(ref.substr(prefix.size()))) {
      throw std::runtime_error("JSON Schema: cannot resolve $ref '" + ref + "'");
    }
    return root_["$defs"][ref.substr(prefix.size())];
  }

  const JsonValue& root_;
};

}  // namespace

std::vector<std::string> SchemaErrors(const JsonValue& schema, const JsonValue& instance) {
  // Asked of the root only, as nested schemas go straight to Check. A bare true or false has no
  // members and is refused here.
  if (!schema.has("$schema") ||
      schema["$schema"].string() != "https://json-schema.org/draft/2020-12/schema") {
    throw std::runtime_error("JSON Schema: not a draft 2020-12 schema");
  }
  std::vector<std::string> errors;
  Checker(schema).Check(schema, instance, "", errors);
  return errors;
}

}  // namespace pel::test
