#pragma once

#include "workflow/param/WorkflowValueConfig.h"

namespace tarnis {

// The value is set by the system while the node runs; resolution leaves it alone.
class WorkflowValueConfigRuntime final : public WorkflowValueConfig {
public:
    static constexpr const char* kTypeKey = "4d73d3b2-78ae-4202-beab-18d15a6cde3e";

    WorkflowValueConfigRuntime();

    std::string typeKey() const override { return kTypeKey; }
    static std::shared_ptr<WorkflowValueConfigRuntime> fromJson(const Value& map);
};

} // namespace tarnis
