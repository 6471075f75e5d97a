/*
 * Translates plugin kinds to their stored text and screen label, and stored text back to the kind.
 * The strings in value and fromValue must stay in step, or saved plugins no longer load.
 */
#include "plugin/PluginType.h"

#include "common/Failure.h"

#include <string>

namespace tarnis::PluginTypes {

const char* value(PluginType type)
{
    return type == PluginType::browser ? "browser" : "webapi";
}

const char* label(PluginType type)
{
    return type == PluginType::browser ? "浏览器调用" : "Web API调用";
}

PluginType fromValue(std::string_view text)
{
    // The match is exact, so "WebAPI" throws.
    if (text == "webapi")
        return PluginType::webapi;
    if (text == "browser")
        return PluginType::browser;
    throw ArgumentError("Unknown value: " + std::string(text));
}

} // namespace tarnis::PluginTypes
