#pragma once

#include "core/engine/EngineFixture.h"
#include "node/WorkflowNodeEnd.h"

#include <string>

namespace tarnis::test {

// Runs one node in the frame, as running a single node from the canvas does. Gives the node's failure text, or ""
// when it completed.
inline std::string runNode(EngineFixture& f, const WorkflowNodePtr& node)
{
    const bool ok = runTask(node->execute(f.context()));
    EXPECT_EQ(ok, node->executionResult.state == NodeExecutionState::completed);
    return ok ? std::string() : node->executionResult.message.value_or("<failed without message>");
}

// A node on the canvas whose stored output is `value` (under "output"), for inputs that read it by data path.
inline WorkflowNodePtr sourceNode(EngineFixture& f, const Value& value, const std::string& name = "来源")
{
    auto node = f.add<WorkflowNodeEnd>(name);
    Value map = Value::object();
    map["output"] = value;
    f.context().setNodeOutputData(node->id, std::move(map));
    return node;
}

// Points a parameter at a node's output by data path.
inline void readFrom(const WorkflowParamPtr& param, const WorkflowNodePtr& source, const std::string& path)
{
    param->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(source->id, path);
}

} // namespace tarnis::test
