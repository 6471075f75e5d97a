#pragma once

#include "common/Value.h"

namespace tarnis {

// The name of a value's kind as type failures show it: "String", "int", "double", "bool", "List<dynamic>",
// "Map<String, dynamic>", "Null".
const char* jsonTypeName(const Value& value);

// Throws the TypeFailure "type '<kind>' is not a subtype of type '<expected>'".
[[noreturn]] void throwWrongType(const Value& value, const char* expected);

} // namespace tarnis
