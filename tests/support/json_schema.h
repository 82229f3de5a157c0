// A JSON Schema (draft 2020-12) checker for the tests, for the schemas kept
// in docs/: the keywords those use, and no silent pass on any other.
//
// Known keywords: the annotations $schema, $id, $comment, title,
// description and $defs; $ref to "#" or "#/$defs/NAME"; type (a name or a
// list: null, boolean, number, integer, string, array, object); enum and
// const; properties, required and additionalProperties (false or a schema);
// items; minLength and maxLength (in characters, as UTF-8 decodes);
// pattern (ECMAScript, found anywhere in the string); minimum and maximum;
// allOf, anyOf and oneOf. A schema holding any other keyword is refused
// (std::runtime_error), so that a check it cannot make is never taken as
// passed.
#ifndef PEL_TESTS_SUPPORT_JSON_SCHEMA_H_
#define PEL_TESTS_SUPPORT_JSON_SCHEMA_H_

#include <string>
#include <vector>

#include "tests/support/json.h"

namespace pel::test {

// Why `instance` does not meet `schema`, one text per fault with the place
// ("/name: ..."); empty when it does. Throws std::runtime_error for a schema
// the checker cannot apply.
std::vector<std::string> SchemaErrors(const JsonValue& schema, const JsonValue& instance);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_JSON_SCHEMA_H_
