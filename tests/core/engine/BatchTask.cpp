/*
 * Builds a task whose one workflow is a straight chain of nodes over a handful of variables, and
 * supplies the input rows and output readers for runs of it. The nodes are placed on a temporary
 * canvas and tied together twice: by links, which set the order of execution, and by value
 * sources, which carry the data. The finished graph is serialized into the workflow's text. The
 * readers turn a file of JSON lines into values, and those into sorted texts that can be compared
 * between runs.
 */
#include "core/engine/BatchTask.h"

#include "dataset/DualSyncTable.h"
#include "diagram/DiagramContext.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "files/FileIO.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "node/WorkflowNodeWaiting.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"

#include <algorithm>

namespace tarnis::test {

namespace {

// The node joins the graph here, so place() has to come before link(), which connects slots by
// their ids. x only sets the position on the canvas.
template <class T>
std::shared_ptr<T> place(MyPolicySet& graph, const std::string& name, double x)
{
    auto node = WorkflowNode::make<T>();
    node->name = name;
    graph.addNode(node, DiagramPoint {x, 0.0});
    return node;
}

void link(MyPolicySet& graph, const WorkflowNodePtr& from, const WorkflowNodePtr& to)
{
    graph.connectPorts(from->allOutSlots().at(0)->id, to->inSlot->id);
}

// The source names a node by id and a value by its path in that node's output: "variables.等待" is
// the entry 等待 of the output's variables object.
WorkflowValueConfigPtr from(const WorkflowNodePtr& node, const std::string& path)
{
    return std::make_shared<WorkflowValueConfigNoteOutput>(node->id, path);
}

} // namespace

std::shared_ptr<WorkflowTask> buildBatchTask()
{
    auto task = std::make_shared<WorkflowTask>(std::string(kBatchTaskId), std::string("批量"));
    auto table = task->newTable();
    table->setName("结果");
    auto variable = [&](const char* name, DataType type, Value value) {
        auto made = task->variables().newVariable(name);
        made->valueType = type;
        made->runtimeValue = std::move(value);
    };
    variable("名称", DataType::typeString, "默认");
    variable("数量", DataType::typeInteger, 1);
    variable("单价", DataType::typeNumber, 2.5);
    variable("启用", DataType::typeBoolean, false);
    variable("配置", DataType::typeObject, Value::object({{"a", 1}}));
    // Text, although it is multiplied later: "2" × 2.5 gives 5, and a row can put a word here to
    // make the product fail.
    variable("因子", DataType::typeString, "2");
    variable("计数", DataType::typeInteger, 0);
    variable("等待", DataType::typeInteger, 0);
    variable("apiToken", DataType::typeString, "s3cr3t-stored");

    DiagramContext diagram;
    auto workflow = task->newWorkflow();
    workflow->name = "逐行";
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    // Registered while the graph is built and taken back before the return, because the engine
    // that owns this context is a local and dies with the function.
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    MyPolicySet& graph = diagram.policySet;

    auto read = place<WorkflowNodeVar>(graph, "读取", 300);
    for (const char* name : {"名称", "因子", "单价", "计数", "等待"})
        read->newInputParam()->name = name;
    auto pause = place<WorkflowNodeWaiting>(graph, "暂停", 600);
    pause->duration()->valueConfig = from(read, "variables.等待");
    auto plusOne = place<WorkflowNodeOperation>(graph, "加一", 900);
    plusOne->left()->valueConfig = from(read, "variables.计数");
    plusOne->right()->inputValue = "1";
    auto keep = place<WorkflowNodeVar>(graph, "记下", 1200);
    keep->operation = VarOperation::write;
    // The value comes from the addition's output; the parameter's name says which variable
    // receives it.
    auto count = keep->newInputParam(from(plusOne, "output"));
    count->name = "计数";
    count->valueType = DataType::typeInteger;
    auto product = place<WorkflowNodeOperation>(graph, "乘积", 1500);
    product->numOperator = NumOperator::times;
    product->left()->valueConfig = from(read, "variables.因子");
    product->right()->valueConfig = from(read, "variables.单价");
    auto text = place<WorkflowNodeStringConcatenation>(graph, "说明", 1800);
    text->pattern = "{{名称}}={{积}}";
    text->newInputParam(from(read, "variables.名称"))->name = "名称";
    text->newInputParam(from(product, "output"))->name = "积";
    auto write = place<WorkflowNodeTable>(graph, "写入", 2100);
    write->tableId = table->id();
    write->tableOperator = TableOperator::write;
    write->inputParam()->valueType = DataType::typeObject;
    write->inputParam()->valueConfig = from(read, "variables");
    auto end = place<WorkflowNodeEnd>(graph, "结束", 2400);
    link(graph, graph.startNode(), read);
    link(graph, read, pause);
    link(graph, pause, plusOne);
    link(graph, plusOne, keep);
    link(graph, keep, product);
    link(graph, product, text);
    link(graph, text, write);
    link(graph, write, end);
    // The canvas is local, so this text is what carries the nodes and links out of the function.
    workflow->jsonContent = graph.serialize();
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    return task;
}

std::vector<Value> readLines(const std::string& path)
{
    std::vector<Value> lines;
    const std::string text = readTextFile(path);
    std::size_t start = 0;
    // Going on requires a line break, so a tail without one is dropped: one full line followed by
    // half a line yields one value, and an empty file yields none.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(Value::parse(text.substr(start, end - start)));
    return lines;
}

std::string rowsCsv(int count, int waitMs, const char* factor)
{
    // rowsCsv(1, 0) gives the header and "k1,第1行,2,0"; a count of 0 gives the header alone.
    // Nothing is quoted, so a factor must not contain a comma.
    std::string text = "id,名称,因子,等待\n";
    for (int i = 1; i <= count; ++i)
        text += "k" + std::to_string(i) + ",第" + std::to_string(i) + "行," + factor + "," + std::to_string(waitMs) + "\n";
    return text;
}

std::vector<std::string> withoutDurations(const std::vector<Value>& lines)
{
    std::vector<std::string> texts;
    // Taken by value, so that erasing the duration leaves the caller's lines as they were.
    for (Value line : lines) {
        line.erase("durationMs");
        texts.push_back(line.dump());
    }
    // Sorting makes the comparison independent of the order in which lines were written;
    // duplicates stay, so a line written twice still shows.
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace tarnis::test
