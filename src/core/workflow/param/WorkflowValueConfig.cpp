#include "workflow/param/WorkflowValueConfig.h"

#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

WorkflowValueConfig::WorkflowValueConfig(WorkflowParamValueSource valueSource)
    : _valueSource(valueSource)
{
}

Value WorkflowValueConfig::toJson() const
{
    Value map = BaseObject::toJson();
    map["valueSource"] = WorkflowParamValueSources::value(_valueSource);
    return map;
}

void WorkflowValueConfig::writeJson(JsonTextWriter& out) const
{
    // The classes that keep this map as it is; the others add keys of their own.
    if (typeid(*this) != typeid(WorkflowValueConfig) && typeid(*this) != typeid(WorkflowValueConfigUserInput)
        && typeid(*this) != typeid(WorkflowValueConfigRuntime)) {
        BaseObject::writeJson(out);
        return;
    }
    out.raw("{\"typeKey\":");
    out.string(typeKey());
    out.raw(",\"valueSource\":");
    out.string(WorkflowParamValueSources::value(_valueSource));
    out.raw("}");
}

std::shared_ptr<WorkflowValueConfig> WorkflowValueConfig::fromJson(const Value& map)
{
    const std::string source = checkString(field(map, "valueSource"), "input").value();
    return std::make_shared<WorkflowValueConfig>(WorkflowParamValueSources::fromValue(source));
}

} // namespace tarnis
