#pragma once

#include "json/Value.h"

#include <optional>
#include <string>

namespace tarnis {

// A fixed header of every call of a web API plugin.
struct WebapiHeader {
    std::optional<std::string> key;
    std::optional<std::string> value;

    Value toJson() const;
    static WebapiHeader fromJson(const Value& map);
};

} // namespace tarnis
