/*
 * Builds four small tasks in code and, through one test that is disabled by default, saves them in
 * the tasks folder of the fixtures directory. Each builder creates a task with a fixed id and
 * hands buildWorkflow a lambda; buildWorkflow opens a canvas, lets the lambda place and link
 * nodes, and serializes the result into the workflow. Inside a lambda a node that feeds another is
 * placed first, because its generated id goes into the consumer's value config. Tables and
 * variables belong to the task and are created before the workflow that refers to them.
 */
#include "core/engine/FixtureTasks.h"

#include "files/FileIO.h"
#include "core/engine/EngineFixture.h"
#include "dataset/DualSyncTable.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeInput.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeStringConcatenation.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPlugin.h"

#include <QDir>

namespace tarnis::test {

namespace {

// Builds one workflow of `task` on a canvas and writes its diagram back into the workflow.
template <class Build>
void buildWorkflow(const std::shared_ptr<WorkflowTask>& task, const std::string& name, Build&& build)
{
    DiagramContext diagram;
    auto workflow = task->newWorkflow();
    workflow->name = name;
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    // Registered before build runs and unregistered only after the diagram is serialized, so both
    // steps find this engine's context as the current one.
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    build(diagram.policySet);
    // The canvas dies with this function, so jsonContent is what the task keeps of the graph.
    // Anything a builder sets on its nodes has to be set before build returns.
    workflow->jsonContent = diagram.policySet.serialize();
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
}

// Returns the node with its concrete type, so that a builder can go on setting the fields of T
// once the node is on the canvas. Only x varies; the links, not the positions, join the nodes.
template <class T>
std::shared_ptr<T> place(MyPolicySet& graph, const std::string& name, double x)
{
    auto node = WorkflowNode::make<T>();
    node->name = name;
    graph.addNode(node, DiagramPoint{x, 0.0});
    return node;
}

// Uses the first exit of `from`, whatever other exits it has, so it suits straight chains only; a
// branch would need its slot chosen.
void link(MyPolicySet& graph, const WorkflowNodePtr& from, const WorkflowNodePtr& to)
{
    graph.connectPorts(from->allOutSlots().at(0)->id, to->inSlot->id);
}

} // namespace

std::shared_ptr<WorkflowTask> buildCollectTask()
{
    auto task = std::make_shared<WorkflowTask>(std::string(kCollectTaskId), std::string("采集"));
    auto table = task->newTable();
    table->setName("结果");
    buildWorkflow(task, "提取", [&](MyPolicySet& graph) {
        auto regex = place<WorkflowNodeRegex>(graph, "提取键值", 300);
        // The pattern matches three times here; with the format below, the match a=1 becomes a:1.
        regex->source()->inputValue = "a=1;b=2;c=3";
        regex->regex()->inputValue = "(\\w)=(\\d)";
        regex->format = "$1:$2";
        regex->setOutputParamValueType(true, DataType::typeString);

        auto write = place<WorkflowNodeTable>(graph, "写入结果", 600);
        write->tableId = table->id();
        write->tableOperator = TableOperator::write;
        write->inputParam()->valueType = DataType::typeArrayObject;
        // Takes the regex node's whole output, a list of objects, which is why the value type is
        // set to an object array. The variable node below reaches into the same output with a path
        // to the `result` field.
        write->inputParam()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(regex->id, "output");

        auto variable = place<WorkflowNodeVar>(graph, "记下第一个", 900);
        variable->operation = VarOperation::write;
        auto first = variable->newInputParam(
            std::make_shared<WorkflowValueConfigNoteOutput>(regex->id, "output.[].result"));
        first->name = "第一个";

        auto end = place<WorkflowNodeEnd>(graph, "结束", 1200);
        link(graph, graph.startNode(), regex);
        link(graph, regex, write);
        link(graph, write, variable);
        link(graph, variable, end);
    });
    return task;
}

std::shared_ptr<WorkflowTask> buildFailTask()
{
    auto task = std::make_shared<WorkflowTask>(std::string(kFailTaskId), std::string("失败"));
    buildWorkflow(task, "缺模板", [&](MyPolicySet& graph) {
        auto concat = place<WorkflowNodeStringConcatenation>(graph, "拼接", 300);
        // The missing pattern is the whole point of this task: the node then fails when it runs,
        // as the run history test shows for the same node type.
        concat->pattern.reset();
        link(graph, graph.startNode(), concat);
    });
    return task;
}

std::shared_ptr<WorkflowTask> buildInputTask()
{
    auto task = std::make_shared<WorkflowTask>(std::string(kInputTaskId), std::string("问候"));
    buildWorkflow(task, "问候", [&](MyPolicySet& graph) {
        auto input = place<WorkflowNodeInput>(graph, "姓名", 300);
        auto greet = place<WorkflowNodeStringConcatenation>(graph, "问候语", 600);
        greet->pattern = "你好 {{name}}";
        auto name = greet->newInputParam(std::make_shared<WorkflowValueConfigNoteOutput>(input->id, "output.value"));
        // Has to match the placeholder {{name}} in the pattern; it is unrelated to the C++
        // variable of the same name.
        name->name = "name";
        link(graph, graph.startNode(), input);
        link(graph, input, greet);
    });
    return task;
}

std::shared_ptr<WorkflowTask> buildBrowserTask()
{
    auto task = std::make_shared<WorkflowTask>(std::string(kBrowserTaskId), std::string("网页采集"));
    auto table = task->newTable();
    table->setName("页面文字");
    // The variable's name is the key that ties three places together: this declaration, the input
    // of the reading node, and the path "variables.起始地址" that the navigation node takes its url
    // from. Renaming it means changing all three.
    task->variables().newVariable("起始地址")->runtimeValue = "http://127.0.0.1:9/delayed.html";
    buildWorkflow(task, "抓取", [&](MyPolicySet& graph) {
        auto address = place<WorkflowNodeVar>(graph, "读取地址", 300);
        address->newInputParam()->name = "起始地址";

        // The browser steps share one node class; the attached method id decides what each does.
        // Fields such as url() and elementPath() are therefore set after the method is attached.
        auto browserNode = [&](const char* methodId, const std::string& name, double x) {
            auto node = place<WorkflowNodeBrowser>(graph, name, x);
            node->attachPluginMethod(std::string(methodId), std::string(BrowserPlugin::kId));
            return node;
        };
        auto load = browserNode(BrowserMethodNavigator::kId, "打开页面", 600);
        load->url()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(address->id, "variables.起始地址");
        auto wait = browserNode(BrowserMethodWaitElement::kId, "等待内容", 900);
        wait->elementPath()->inputValue = "#late";
        wait->seconds = 5;
        auto extract = browserNode(BrowserMethodGetSection::kId, "提取文字", 1200);
        extract->elementPath()->inputValue = "#box";
        extract->contentType = HtmlContentType::text;

        auto words = place<WorkflowNodeRegex>(graph, "拆分", 1500);
        words->source()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(extract->id, "output.content");
        // Only runs of lowercase ASCII letters match, so digits, spaces and punctuation split the
        // text and are dropped: "one, two 3" gives one and two.
        words->regex()->inputValue = "([a-z]+)";
        words->format = "$1";
        words->outField()->name = "word";
        words->setOutputParamValueType(true, DataType::typeString);

        auto write = place<WorkflowNodeTable>(graph, "写入", 1800);
        write->tableId = table->id();
        write->tableOperator = TableOperator::write;
        write->inputParam()->valueType = DataType::typeArrayObject;
        write->inputParam()->valueConfig = std::make_shared<WorkflowValueConfigNoteOutput>(words->id, "output");

        link(graph, graph.startNode(), address);
        link(graph, address, load);
        link(graph, load, wait);
        link(graph, wait, extract);
        link(graph, extract, words);
        link(graph, words, write);
    });
    return task;
}

// Writes files and checks nothing, hence the prefix that makes GoogleTest skip it in a normal run.
TEST(FixtureTasks, DISABLED_writeFixtureTasks)
{
    const QString directory = QString::fromUtf8(TARNIS_FIXTURES_DIR) + QStringLiteral("/tasks");
    QDir().mkpath(directory);
    // The list is built whole before the loop starts, so all four builders have run before the
    // first file is written.
    for (const auto& task : {buildCollectTask(), buildFailTask(), buildInputTask(), buildBrowserTask()})
        task->toFile(directory.toStdString());
}

} // namespace tarnis::test
