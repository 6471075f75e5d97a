#pragma once

#include "json/Value.h"

namespace tarnis {

// The name of a value's kind as type failures show it: "String", "int", "double", "bool", "List<dynamic>",
// "Map<String, dynamic>", "Null".
const char* jsonTypeName(const Value& value);

// Throws a TypeFailure that says, in words a user reads, which kind was expected and which was found:
// "类型不符：需要对象，实际是文本". `expected` is one of the kind names above.
[[noreturn]] void throwWrongType(const Value& value, const char* expected);

} // namespace tarnis
