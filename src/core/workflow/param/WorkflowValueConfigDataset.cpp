/*
 * Stores a dataset name and a field name on top of the plain source record. Reading demands both
 * as text, with no defaults, and fails with a message that names the offending key.
 */
#include "workflow/param/WorkflowValueConfigDataset.h"

#include "common/Failure.h"

namespace tarnis {

namespace {

std::string requiredText(const Value& map, const char* key)
{
    const Value& value = field(map, key);
    // Null and numbers are refused as well: a `fieldName` of 5 throws instead of becoming "5".
    if (!value.is_string())
        throw TypeFailure(std::string("数据集来源缺少文本字段 \"") + key + "\"");
    return value.get<std::string>();
}

} // namespace

WorkflowValueConfigDataset::WorkflowValueConfigDataset(std::string datasetName, std::string fieldName)
    : WorkflowValueConfig(WorkflowParamValueSource::fromDataset)
    , datasetName(std::move(datasetName))
    , fieldName(std::move(fieldName))
{
}

Value WorkflowValueConfigDataset::toJson() const
{
    Value map = WorkflowValueConfig::toJson();
    map["datasetName"] = datasetName;
    map["fieldName"] = fieldName;
    return map;
}

std::shared_ptr<WorkflowValueConfigDataset> WorkflowValueConfigDataset::fromJson(const Value& map)
{
    return std::make_shared<WorkflowValueConfigDataset>(requiredText(map, "datasetName"), requiredText(map, "fieldName"));
}

} // namespace tarnis
