/*
 * Keeps the node id and data path that locate a value in another node's output. An absent id is
 * written as an explicit null and read back as absent, whereas the path falls back to "", so only
 * the id can tell "not chosen" from empty text.
 */
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include "json/JsonReaders.h"

namespace tarnis {

WorkflowValueConfigNoteOutput::WorkflowValueConfigNoteOutput(
    std::optional<std::string> sourceNodeId, std::string sourceParamPath)
    : WorkflowValueConfig(WorkflowParamValueSource::fromNodeOutput)
    , sourceNodeId(std::move(sourceNodeId))
    , sourceParamPath(std::move(sourceParamPath))
{
}

Value WorkflowValueConfigNoteOutput::toJson() const
{
    Value map = WorkflowValueConfig::toJson();
    map["sourceNodeId"] = sourceNodeId ? Value(*sourceNodeId) : Value();
    map["sourceParamPath"] = sourceParamPath;
    return map;
}

std::shared_ptr<WorkflowValueConfigNoteOutput> WorkflowValueConfigNoteOutput::fromJson(const Value& map)
{
    return std::make_shared<WorkflowValueConfigNoteOutput>(
        checkString(field(map, "sourceNodeId")), checkString(field(map, "sourceParamPath"), "").value());
}

} // namespace tarnis
