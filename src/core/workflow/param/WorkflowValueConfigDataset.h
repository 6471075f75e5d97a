#pragma once

#include "workflow/param/WorkflowValueConfig.h"

#include <string>

namespace tarnis {

// The value is a field of a dataset. Stored and read back; resolving a node's inputs leaves such a value alone.
class WorkflowValueConfigDataset final : public WorkflowValueConfig {
public:
    static constexpr const char* kTypeKey = "29c9a9e9-50e4-44a8-9791-bb4049d3f295";

    WorkflowValueConfigDataset(std::string datasetName, std::string fieldName);

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    // Both names must be texts; otherwise the read fails.
    static std::shared_ptr<WorkflowValueConfigDataset> fromJson(const Value& map);

    std::string datasetName;
    std::string fieldName;
};

} // namespace tarnis
