#pragma once

#include "workflow/param/WorkflowValueConfig.h"

#include <optional>
#include <string>

namespace tarnis {

// The value is read from an earlier node's stored output by a data path.
class WorkflowValueConfigNoteOutput final : public WorkflowValueConfig {
public:
    static constexpr const char* kTypeKey = "57a8a2b6-57f3-4f96-ab00-cdd86090f7c8";

    explicit WorkflowValueConfigNoteOutput(
        std::optional<std::string> sourceNodeId = std::nullopt, std::string sourceParamPath = {});

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    static std::shared_ptr<WorkflowValueConfigNoteOutput> fromJson(const Value& map);

    // Absent until the user picks a node.
    std::optional<std::string> sourceNodeId;
    std::string sourceParamPath;
};

} // namespace tarnis
