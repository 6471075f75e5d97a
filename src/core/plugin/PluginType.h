#pragma once

#include <string_view>

namespace tarnis {

// The kinds of plugin; the position is the ordinal, the text the stored value.
enum class PluginType {
    webapi,
    browser,
};

namespace PluginTypes {

// The stored value, "webapi" or "browser".
const char* value(PluginType type);
// The Chinese label shown on screens.
const char* label(PluginType type);
// ArgumentError "Unknown value: " + text when no member has that stored value.
PluginType fromValue(std::string_view text);

} // namespace PluginTypes

} // namespace tarnis
