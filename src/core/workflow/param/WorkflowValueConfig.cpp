#include "workflow/param/WorkflowValueConfig.h"

#include "json/JsonReaders.h"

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

std::shared_ptr<WorkflowValueConfig> WorkflowValueConfig::fromJson(const Value& map)
{
    const std::string source = checkString(field(map, "valueSource"), "input").value();
    return std::make_shared<WorkflowValueConfig>(WorkflowParamValueSources::fromValue(source));
}

} // namespace tarnis
