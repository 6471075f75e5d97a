// WorkflowNode::newNode lives beside the node kinds so that the node frame's own source does not depend on them.

#include "common/Failure.h"
#include "node/WorkflowNodeBegin.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"

namespace tarnis {

std::shared_ptr<WorkflowNode> WorkflowNode::newNode(WorkflowNodeType type)
{
    switch (type) {
    case WorkflowNodeType::start:
        return make<WorkflowNodeBegin>();
    case WorkflowNodeType::end:
        return make<WorkflowNodeEnd>();
    case WorkflowNodeType::table:
        return make<WorkflowNodeTable>();
    case WorkflowNodeType::varOperation:
        return make<WorkflowNodeVar>();
    case WorkflowNodeType::ifCondition:
        return make<WorkflowNodeCondition>();
    case WorkflowNodeType::objectMerge:
        return make<WorkflowNodeObjectMerge>();
    case WorkflowNodeType::strConcatenation:
        return make<WorkflowNodeStringConcatenation>();
    case WorkflowNodeType::numOperation:
        return make<WorkflowNodeOperation>();
    case WorkflowNodeType::llm:
        return make<WorkflowNodeLLM>();
    case WorkflowNodeType::userInput:
        return make<WorkflowNodeInput>();
    case WorkflowNodeType::regex:
        return make<WorkflowNodeRegex>();
    case WorkflowNodeType::waiting:
        return make<WorkflowNodeWaiting>();
    case WorkflowNodeType::plugin:
    case WorkflowNodeType::browser:
        break; // made by attaching a plugin method to them
    }
    throw UnsupportedError(std::string("节点类型 ") + WorkflowNodeTypes::value(type) + " 不能直接创建");
}

} // namespace tarnis
