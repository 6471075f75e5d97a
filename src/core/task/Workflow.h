#pragma once

#include "json/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace tarnis {

// One workflow of a task; its graph is kept as the text of its diagram document.
class Workflow final {
public:
    explicit Workflow(std::optional<std::string> id = std::nullopt, std::string name = "未命名",
        std::optional<std::string> jsonContent = std::nullopt);
    Workflow(const Workflow&) = delete;
    Workflow& operator=(const Workflow&) = delete;

    // Without the content, "jsonContent" holds an empty text in its place.
    Value toJson(bool withContent = true) const;
    static std::shared_ptr<Workflow> fromJson(const Value& map);
    // The same, taking the diagram text over instead of copying it.
    static std::shared_ptr<Workflow> fromJson(Value&& map);

    std::string id;
    std::string name;
    // Nothing (or "") for a workflow that has never been saved.
    std::optional<std::string> jsonContent;
};

using WorkflowPtr = std::shared_ptr<Workflow>;

} // namespace tarnis
