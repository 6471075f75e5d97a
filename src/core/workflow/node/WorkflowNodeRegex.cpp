/*
 * A regex node with two text inputs, "source" and "regex", one output field and an optional format
 * that is saved beside the common node fields. The accessors go through the parameter tree on
 * every call, so the node holds no separate pointers to them that could go stale.
 */
#include "workflow/node/WorkflowNodeRegex.h"

#include "common/JsonReaders.h"
#include "workflow/WorkflowValueConfigUserInput.h"

namespace tarnis {

namespace {

WorkflowParamPtr textParam(const char* name)
{
    return std::make_shared<WorkflowParam>(
        name, DataType::typeString, ParamOptions {.valueConfig = std::make_shared<WorkflowValueConfigUserInput>()});
}

} // namespace

WorkflowNodeRegex::WorkflowNodeRegex(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::regex, std::move(parts))
{
}

Value WorkflowNodeRegex::toJson() const
{
    Value map = WorkflowNode::toJson();
    // Written as null when unset, so the key is present either way.
    map["format"] = format ? Value(*format) : Value();
    return map;
}

std::shared_ptr<WorkflowNodeRegex> WorkflowNodeRegex::fromJson(const Value& map)
{
    auto node = make<WorkflowNodeRegex>(normalNodeFromJson(map));
    node->format = checkString(field(map, "format"));
    return node;
}

WorkflowParamPtr WorkflowNodeRegex::source()
{
    return ensureSubParam(inputParam(), "source", [] { return textParam("source"); });
}

WorkflowParamPtr WorkflowNodeRegex::regex()
{
    return ensureSubParam(inputParam(), "regex", [] { return textParam("regex"); });
}

WorkflowParamPtr WorkflowNodeRegex::outField()
{
    const auto output = outputParam();
    // Takes the first output field whatever its name, so a renamed field is kept; "result" is
    // added just when there is none.
    if (output->subParams().empty())
        output->addSubParam(textParam("result"));
    return output->subParams().front();
}

// Called for the side effect of the accessors; the parameters they return are dropped.
void WorkflowNodeRegex::buildDefaultParam()
{
    source();
    regex();
    outField();
}

void WorkflowNodeRegex::setOutputParamValueType(bool isArray, DataType fieldType)
{
    // Without isArray the result is an object and fieldType is ignored. With it, number, integer
    // and string map to their array types, and other field types are taken as they stand.
    DataType type = DataType::typeObject;
    if (isArray) {
        switch (fieldType) {
        case DataType::typeNumber:
            type = DataType::typeArrayNumber;
            break;
        case DataType::typeInteger:
            type = DataType::typeArrayInteger;
            break;
        case DataType::typeString:
            type = DataType::typeArrayString;
            break;
        default:
            type = fieldType;
            break;
        }
    }
    // Changes the type alone; existing sub-parameters and the runtime value are left as they were.
    outputParam()->valueType = type;
}

} // namespace tarnis
