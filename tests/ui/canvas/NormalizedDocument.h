#pragma once

#include "json/Value.h"

#include <algorithm>
#include <string>

namespace tarnis::test {

// A diagram document with its unordered arrays sorted (components, links, a component's connections), so that two
// documents compare by content: a node put back after a delete comes last in the model's order.
inline Value normalizedDocument(const std::string& text)
{
    Value doc = Value::parse(text);
    auto byId = [](const Value& a, const Value& b) { return a["id"].get<std::string>() < b["id"].get<std::string>(); };
    for (auto& component : doc["components"]) {
        auto& connections = component["connections"];
        std::sort(connections.begin(), connections.end(), [](const Value& a, const Value& b) {
            return a["connection_id"].get<std::string>() < b["connection_id"].get<std::string>();
        });
    }
    std::sort(doc["components"].begin(), doc["components"].end(), byId);
    std::sort(doc["links"].begin(), doc["links"].end(), byId);
    return doc;
}

} // namespace tarnis::test
