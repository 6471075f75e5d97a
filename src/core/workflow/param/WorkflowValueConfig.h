#pragma once

#include "serialization/BaseObject.h"
#include "workflow/types/WorkflowParamValueSource.h"

#include <memory>

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace tarnis {

// Says where a parameter's value comes from. The plain record carries only the source; the subclasses add what
// their source needs and fix the source by their class.
class WorkflowValueConfig : public BaseObject {
public:
    static constexpr const char* kTypeKey = "20045b9c-1ca4-410c-a534-cb9ed677c85d";

    explicit WorkflowValueConfig(WorkflowParamValueSource valueSource = WorkflowParamValueSource::fromInput);

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    // "valueSource" defaults to "input"; a value that names no source fails.
    static std::shared_ptr<WorkflowValueConfig> fromJson(const Value& map);
    // The plain record, the runtime source and the node-output source straight from parsed text, in the form their
    // maps are written and read as their `fromJson` reads them; nothing for any other form or class.
    static BaseObjectPtr fromElement(const simdjson::dom::element& map);

    WorkflowParamValueSource valueSource() const { return _valueSource; }
    bool isNodeOutput() const { return _valueSource == WorkflowParamValueSource::fromNodeOutput; }

private:
    WorkflowParamValueSource _valueSource;
};

using WorkflowValueConfigPtr = std::shared_ptr<WorkflowValueConfig>;

} // namespace tarnis
