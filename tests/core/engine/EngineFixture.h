#pragma once

#include "diagram/DiagramContext.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "node/WorkflowNodeOperation.h"
#include "support/TestSupport.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/NodeSlot.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis::test {

// What reading a stored document gives back: the same text, except that a parameter stored without a value source
// gets the typed-in one and a link's labels (always empty) are not read. A task keeps its workflows' documents as
// text; those change only when they are opened.
inline std::string asReadBack(std::string text)
{
    const std::pair<std::string, std::string> swaps[] = {
        {R"("valueConfig":null)", R"("valueConfig":)" + WorkflowValueConfigUserInput().toJson().dump()},
        {R"("dynamic_data":{"startLabel":"","endLabel":""})", R"("dynamic_data":null)"},
    };
    for (const auto& [from, to] : swaps) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// A task with one workflow open on a canvas, driven by a real engine.
struct EngineFixture {
    DiagramContext diagram;
    std::shared_ptr<WorkflowTask> task = std::make_shared<WorkflowTask>();
    WorkflowPtr workflow = task->newWorkflow();
    std::unique_ptr<WorkflowEngine> engine
        = std::make_unique<WorkflowEngine>(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);

    EngineFixture() { WorkflowRunContext::registerCurrent(&engine->workflowContext()); }
    ~EngineFixture() { WorkflowRunContext::unregisterCurrent(&engine->workflowContext()); }

    MyPolicySet& graph() { return diagram.policySet; }
    WorkflowContext& context() { return engine->workflowContext(); }
    WorkflowNodePtr begin() { return graph().startNode(); }

    template <class T>
    std::shared_ptr<T> add(const std::string& name = {})
    {
        auto node = WorkflowNode::make<T>();
        if (!name.empty())
            node->name = name;
        graph().addNode(node, DiagramPoint{300.0 * static_cast<double>(graph().model().componentMap().size()), 0});
        return node;
    }

    void link(const WorkflowNodePtr& from, const WorkflowNodePtr& to, std::size_t slot = 0)
    {
        ASSERT_TRUE(graph().connectPorts(from->allOutSlots().at(slot)->id, to->inSlot->id));
    }

    bool run(bool resume = false) { return runTask(engine->execute(resume)); }

    // The node's stored output value (under its output parameter's name), or null.
    Value output(const WorkflowNodePtr& node)
    {
        const Value* stored = context().getNodeOutputData(node->id);
        return stored ? stored->value(node->outputParam()->name, Value()) : Value();
    }

    // An operation node that adds 1 to its own previous output: its output counts its runs.
    std::shared_ptr<WorkflowNodeOperation> counter(const std::string& name = "计数")
    {
        auto node = add<WorkflowNodeOperation>(name);
        node->left()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(node->id, "output");
        node->left()->defaultValue = "0";
        node->right()->inputValue = "1";
        return node;
    }
};

} // namespace tarnis::test
