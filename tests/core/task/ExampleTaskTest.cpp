// The example task that ships with the program (packaging/example): how it is built, that the shipped file is what
// the builder makes, that creating it gives a task that runs offline, and its run through tarnis-run --example.
#include "core/engine/EngineFixture.h"
#include "dataset/DataField.h"
#include "dataset/DualSyncTable.h"
#include "files/AppDirs.h"
#include "files/FileIO.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodeCondition.h"
#include "node/WorkflowNodeEnd.h"
#include "node/WorkflowNodeObjectMerge.h"
#include "node/WorkflowNodeOperation.h"
#include "node/WorkflowNodeRegex.h"
#include "node/WorkflowNodeTable.h"
#include "node/WorkflowNodeVar.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/BrowserPlugin.h"
#include "task/ExampleTask.h"
#include "task/WorkflowTaskManager.h"
#include "workflow/element/ComparisonExpression.h"
#include "workflow/element/CompositeExpression.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <regex>

using namespace tarnis;

namespace {

const QString kExampleSource = QDir::cleanPath(QStringLiteral(TARNIS_FIXTURES_DIR "/../../packaging/example"));

// The products of the shipped page, as the example leaves them in its table: names without tags and blanks,
// prices as numbers.
const Value kCleanProducts = Value::parse(R"([
    {"名称": "无线鼠标", "价格": 89.9},
    {"名称": "机械键盘（青轴）", "价格": 299.0},
    {"名称": "27 英寸显示器", "价格": 1499.0},
    {"名称": "USB-C 扩展坞", "价格": 199.5},
    {"名称": "降噪耳机", "价格": 599.0},
    {"名称": "笔记本支架", "价格": 79.0}])");

template <class T>
std::shared_ptr<T> place(MyPolicySet& graph, const std::string& name, double x, double y)
{
    auto node = WorkflowNode::make<T>();
    node->name = name;
    graph.addNode(node, DiagramPoint {x, y});
    return node;
}

void link(MyPolicySet& graph, const NodeSlotPtr& from, const WorkflowNodePtr& to)
{
    graph.connectPorts(from->id, to->inSlot->id);
}

void link(MyPolicySet& graph, const WorkflowNodePtr& from, const WorkflowNodePtr& to)
{
    link(graph, from->allOutSlots().at(0), to);
}

WorkflowValueConfigPtr outputOf(const WorkflowNodePtr& node, const std::string& path)
{
    return std::make_shared<WorkflowValueConfigNoteOutput>(node->id, path);
}

// The example: open the shipped page, read its product list, split it into raw lines kept in a table, then take
// them one by one (the table's cursor), clean name and price, and write the clean record into the table 商品.
std::shared_ptr<WorkflowTask> buildExampleTask()
{
    auto task = std::make_shared<WorkflowTask>(std::string("e6a1c2f4-8b3d-4c5e-9f70-1a2b3c4d5e6f"),
        std::string("示例：采集商品列表"));
    auto products = task->newTable();
    products->setName("商品");
    products->fields().push_back(std::make_shared<DataField>("名称"));
    products->fields().push_back(std::make_shared<DataField>("价格", DataType::typeNumber));
    auto raw = task->newTable();
    raw->setName("原始数据");
    raw->fields().push_back(std::make_shared<DataField>("原文"));
    task->variables().newVariable(std::string(kExamplePageVariable))->runtimeValue = "";

    DiagramContext diagram;
    auto workflow = task->newWorkflow();
    workflow->name = "采集商品";
    WorkflowEngine engine(loadWorkflowDiagram(diagram, task, *workflow), task, workflow);
    WorkflowRunContext::registerCurrent(&engine.workflowContext());
    MyPolicySet& graph = diagram.policySet;

    auto address = place<WorkflowNodeVar>(graph, "读取页面地址", 300, 0);
    address->newInputParam()->name = kExamplePageVariable;
    auto browserNode = [&](const char* methodId, const std::string& name, double x) {
        auto node = place<WorkflowNodeBrowser>(graph, name, x, 0);
        node->attachPluginMethod(std::string(methodId), std::string(BrowserPlugin::kId));
        return node;
    };
    auto open = browserNode(BrowserMethodNavigator::kId, "打开商品页", 600);
    open->url()->valueConfig = outputOf(address, std::string("variables.") + kExamplePageVariable);
    auto wait = browserNode(BrowserMethodWaitElement::kId, "等待商品列表", 900);
    wait->elementPath()->inputValue = "#products li";
    wait->seconds = 10;
    auto list = browserNode(BrowserMethodGetSection::kId, "读取商品列表", 1200);
    list->elementPath()->inputValue = "#products";
    list->contentType = HtmlContentType::text;

    auto lines = place<WorkflowNodeRegex>(graph, "拆分成行", 1500, 0);
    lines->source()->valueConfig = outputOf(list, "output.content");
    lines->regex()->inputValue = "([^\\n]*[¥￥][^\\n]*)";
    lines->format = "$1";
    lines->outField()->name = "原文";
    lines->setOutputParamValueType(true, DataType::typeString);

    auto keepLines = place<WorkflowNodeTable>(graph, "写入原始数据", 1800, 0);
    keepLines->tableId = raw->id();
    keepLines->tableOperator = TableOperator::write;
    keepLines->keyFields = {"原文"};
    keepLines->inputParam()->valueType = DataType::typeArrayObject;
    keepLines->inputParam()->valueConfig = outputOf(lines, "output");

    auto next = place<WorkflowNodeTable>(graph, "取下一行", 0, 300);
    next->bindTable(raw->id());

    auto more = place<WorkflowNodeCondition>(graph, "还有未整理的行", 300, 300);
    const auto branch = more->outSlots.at(0);
    const auto comparison = branch->expression->expressions.at(0);
    comparison->operatorValue = "isNotEmpty";
    WorkflowParamPtr rows;
    for (const auto& operand : more->inputParam()->subParams()) {
        if (operand->id == comparison->left)
            rows = operand;
    }
    rows->name = "行";
    rows->valueType = DataType::typeArrayObject;
    rows->valueConfig = outputOf(next, "output");

    auto name = place<WorkflowNodeRegex>(graph, "整理名称", 600, 300);
    name->source()->valueConfig = outputOf(next, "output.[].原文");
    // Tags like 【热卖】 and the blanks around the name go; the name ends where the price begins.
    name->regex()->inputValue = "^\\s*(?:【[^】]*】)?\\s*(.*?)\\s*[¥￥]";
    name->format = "$1";
    name->outField()->name = "名称";
    name->setOutputParamValueType(false, DataType::typeString);

    auto priceText = place<WorkflowNodeRegex>(graph, "提取价格", 900, 300);
    priceText->source()->valueConfig = outputOf(next, "output.[].原文");
    priceText->regex()->inputValue = "[¥￥]\\s*(\\d+(?:\\.\\d+)?)";
    priceText->format = "$1";
    priceText->outField()->name = "价格文字";
    priceText->setOutputParamValueType(false, DataType::typeString);

    auto price = place<WorkflowNodeOperation>(graph, "价格转为数字", 1200, 300);
    price->numOperator = NumOperator::times;
    price->left()->valueConfig = outputOf(priceText, "output.价格文字");
    price->right()->inputValue = "1";
    price->outputParam()->name = "价格";

    auto record = place<WorkflowNodeObjectMerge>(graph, "组成记录", 1500, 300);
    auto recordName = record->newInputParam(outputOf(name, "output.名称"));
    recordName->name = "名称";
    auto recordPrice = record->newInputParam(outputOf(price, "价格"));
    recordPrice->name = "价格";
    recordPrice->valueType = DataType::typeNumber;

    auto write = place<WorkflowNodeTable>(graph, "写入商品", 1800, 300);
    write->tableId = products->id();
    write->tableOperator = TableOperator::write;
    write->keyFields = {"名称"};
    write->inputParam()->valueConfig = outputOf(record, "output");

    auto end = place<WorkflowNodeEnd>(graph, "结束", 300, 560);

    link(graph, graph.startNode(), address);
    link(graph, address, open);
    link(graph, open, wait);
    link(graph, wait, list);
    link(graph, list, lines);
    link(graph, lines, keepLines);
    link(graph, keepLines, next);
    link(graph, next, more);
    link(graph, branch, name);
    link(graph, more->elseSlot(), end);
    link(graph, name, priceText);
    link(graph, priceText, price);
    link(graph, price, record);
    link(graph, record, write);
    link(graph, write, next);

    workflow->jsonContent = graph.serialize();
    WorkflowRunContext::unregisterCurrent(&engine.workflowContext());
    return task;
}

// Every id replaced by its rank of first appearance, so that tasks built with fresh ids compare by their shape.
std::string canonicalIds(const std::string& text)
{
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::map<std::string, std::size_t> ranks;
    std::string result;
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), uuid); it != std::sregex_iterator(); ++it) {
        const auto rank = ranks.emplace(it->str(), ranks.size() + 1).first->second;
        result.append(text, last, static_cast<std::size_t>(it->position()) - last);
        result += "<id " + std::to_string(rank) + ">";
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    result.append(text, last, std::string::npos);
    return result;
}

std::string shippedTaskText()
{
    return readTextFile((kExampleSource + "/example.tsk").toStdString());
}

} // namespace

// Writes the shipped example task anew when the stored formats change: run core_tests with
// --gtest_also_run_disabled_tests --gtest_filter='*writeExampleTask*'.
TEST(ExampleTask, DISABLED_writeExampleTask)
{
    writeTextFileAtomically((kExampleSource + "/example.tsk").toStdString(), buildExampleTask()->toJson().dump());
}

TEST(ExampleTask, shippedFileMatchesItsBuilder)
{
    // The browser methods gain parameters on their first execution (the wait's "seconds"); a test that ran a
    // browser workflow before this one would change what the builder copies. A registry of its own gives the
    // methods as a new process has them.
    const WorkflowPluginManager fresh;
    const auto pristine = fresh.browserPlugin();
    ASSERT_NE(pristine, nullptr);
    const auto used = WorkflowPluginManager::instance().browserPlugin();
    WorkflowPluginManager::instance().regNativePlugin(pristine);
    struct Restore {
        WorkflowPluginPtr plugin;
        ~Restore()
        {
            if (plugin)
                WorkflowPluginManager::instance().regNativePlugin(plugin);
        }
    } restore {used};
    EXPECT_EQ(canonicalIds(buildExampleTask()->toJson().dump()), canonicalIds(shippedTaskText()));
}

TEST(ExampleTask, createdTaskHasNewIdLocalPageAndItsFile)
{
    test::TempAppDir dir;
    const ExampleFiles files = exampleFilesIn(kExampleSource);
    const auto first = createExampleTask(files);
    const auto second = createExampleTask(files);
    // Made twice, the example is two tasks: it never takes the place of one the user has.
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->id, WorkflowTask::fromJson(Value::parse(shippedTaskText()))->id);
    const std::string page = first->variables().variableWithName(kExamplePageVariable)->runtimeValue;
    EXPECT_EQ(QUrl(QString::fromStdString(page)).toLocalFile(), QFileInfo(files.page).absoluteFilePath());

    WorkflowTaskManager manager;
    manager.loadTasks();
    EXPECT_EQ(manager.tasks.size(), 2u);
    const auto stored = manager.taskById(first->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->variables().variableWithName(kExamplePageVariable)->runtimeValue, page);
}

TEST(ExampleTask, missingOrBrokenFilesFailWithTheirName)
{
    test::TempAppDir app;
    QTemporaryDir shipped;
    EXPECT_THROW(
        {
            try {
                exampleFilesIn(shipped.path());
            } catch (const Failure& failure) {
                EXPECT_NE(failureText(failure).find("example.tsk"), std::string::npos) << failureText(failure);
                throw;
            }
        },
        Failure);
    writeTextFileAtomically(QDir(shipped.path()).filePath("example.tsk").toStdString(), "{\"id\": ");
    writeTextFileAtomically(QDir(shipped.path()).filePath("products.html").toStdString(), "<html></html>");
    const ExampleFiles files = exampleFilesIn(shipped.path());
    EXPECT_THROW(createExampleTask(files), Failure);
    // Nothing was written for the task that could not be made.
    EXPECT_TRUE(QDir(QString::fromStdString(app.file("tasks"))).entryList(QDir::Files).isEmpty());
}

TEST(ExampleTask, runnerRunsTheShippedExampleOffline)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QTemporaryDir home;
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.remove(kAppDirEnvironment);
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(TARNIS_RUN_PATH), {"--example", "--timeout", "120"});
    ASSERT_TRUE(process.waitForFinished(180000));
    const std::string error = process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << error;
    const Value report = Value::parse(process.readAllStandardOutput().trimmed().toStdString());
    EXPECT_EQ(report["state"], "stopped");
    EXPECT_TRUE(report["failed"].is_null());

    // The tables by name: 商品 holds the clean records, 原始数据 one raw line per product.
    const auto task = WorkflowTask::fromJson(Value::parse(shippedTaskText()));
    Value clean = Value::array();
    for (const auto& entry : report["tables"][task->tables().at(0)->id()])
        clean.push_back(entry["local"]);
    EXPECT_EQ(clean, kCleanProducts);
    EXPECT_EQ(report["tables"][task->tables().at(1)->id()].size(), kCleanProducts.size());
    // The run used a directory of its own: the user's data folder was not made.
    EXPECT_FALSE(QFileInfo::exists(home.filePath("data/Tarnis"))) << error;
}
