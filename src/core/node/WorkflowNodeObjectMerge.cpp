/*
 * Combines the current input values into a single object and publishes it as the node's output.
 * Inputs are taken in their stored order, and the case is chosen by the declared type, not by the
 * value found, so a typeObject input holding something else fails.
 */
#include "node/WorkflowNodeObjectMerge.h"

#include "common/Failure.h"
#include "json/TypeCheck.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

namespace tarnis {

WorkflowNodeObjectMerge::WorkflowNodeObjectMerge(NodeParts parts)
    : WorkflowNode(WorkflowNodeType::objectMerge, std::move(parts))
{
}

std::shared_ptr<WorkflowNodeObjectMerge> WorkflowNodeObjectMerge::fromJson(const Value& map)
{
    return make<WorkflowNodeObjectMerge>(normalNodeFromJson(map));
}

Value WorkflowNodeObjectMerge::mergeParamValues() const
{
    Value result = Value::object();
    for (const auto& param : inputParam()->subParams()) {
        const Value& value = param->runtimeValue;
        // Skipped before the type is looked at, so an empty scalar without a node-output source
        // does not fail.
        if (value.is_null())
            continue;
        switch (param->valueType) {
        case DataType::typeObject:
            if (!value.is_object())
                throwWrongType(value, "Map<String, dynamic>");
            for (const auto& [key, entry] : value.items())
                result[key] = entry;
            break;
        case DataType::typeInteger:
        case DataType::typeNumber:
        case DataType::typeString:
        case DataType::typeBoolean: {
            const auto* source = dynamic_cast<const WorkflowValueConfigNoteOutput*>(param->valueConfig.get());
            if (!source)
                throw Failure("参数名缺失");
            const auto& path = source->sourceParamPath;
            const auto dot = path.rfind('.');
            // The path "node.output.title" gives the key "title"; a path without a dot is used
            // whole.
            result[dot == std::string::npos ? path : path.substr(dot + 1)] = value;
            break;
        }
        default:
            break; // arrays are not merged
        }
    }
    return result;
}

} // namespace tarnis

namespace tarnis {

void WorkflowNodeObjectMerge::runStep()
{
    setOutputData(mergeParamValues());
}

} // namespace tarnis
