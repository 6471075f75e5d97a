// WorkflowNode::newNode lives beside the node kinds so that the node frame's own source does not depend on them.

#include "common/Failure.h"
#include "node/WorkflowNodeBegin.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeLLM.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodePlugin.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"

namespace tarnis {

// Makes a fresh node of the class behind `type`, passing no parts, so that the class's own
// defaults apply. The result is returned as a pointer to the base class. Enumerator and class
// names do not always match: start gives WorkflowNodeBegin and varOperation gives WorkflowNodeVar.
std::shared_ptr<WorkflowNode> WorkflowNode::newNode(WorkflowNodeType type)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a kind added without a case here.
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
        // Unbound until a method is attached; an unbound node fails its run with "插件或方法未配置".
        return make<WorkflowNodePlugin>();
    // The browser class derives from the plugin node but hands it its own type, so it needs a case
    // apart from plugin.
    case WorkflowNodeType::browser:
        return make<WorkflowNodeBrowser>();
    }
    // Reached by a value that matches no case, such as a number cast to the enum. It has no name
    // to show, so the message ends with the number itself.
    throw UnsupportedError(std::string("未知的节点类型 ") + std::to_string(static_cast<int>(type)));
}

} // namespace tarnis
