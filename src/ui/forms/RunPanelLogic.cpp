/*
 * Keeps the data behind the run panel and builds the text it shows. Signals of the TaskEditorLogic
 * drive it: while the panel is wanted, a run that stops or another workflow being opened leads to
 * refresh(), which refills _runs and drops the cached _details. Titles and the chosen text are
 * then built on demand from an index into _runs, and detail() reads a run's file at the first
 * request. An index or a RunDetail pointer taken before a refresh must not be used after it. The
 * pause methods ask the engine each time and store nothing.
 */
#include "forms/RunPanelLogic.h"

#include "common/Failure.h"
#include "diagram/MyPolicySet.h"
#include "engine/RunLog.h"
#include "engine/WorkflowEngine.h"
#include "forms/TaskEditorLogic.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"

#include <QDateTime>

namespace tarnis {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The reason matters only for "pause". A state not listed here is shown as it was recorded, so a
// new one still appears in the list.
QString stateLabel(const std::string& state, const std::string& reason)
{
    if (state == "stopped")
        return QStringLiteral("已结束");
    if (state == "pause") {
        if (reason == "failure")
            return QStringLiteral("失败暂停");
        return QStringLiteral("已暂停");
    }
    if (state == "running")
        return QStringLiteral("未结束");
    return q(state);
}

QString executionStateLabel(const std::string& state)
{
    if (state == "success")
        return QStringLiteral("成功");
    if (state == "failure")
        return QStringLiteral("失败");
    if (state == "stopped")
        return QStringLiteral("已停止，未运行");
    return q(state);
}

// Text that does not parse as an ISO date is returned unchanged, so a damaged start still shows
// something.
QString localTime(const std::string& utc)
{
    const QDateTime time = QDateTime::fromString(q(utc), Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss")) : q(utc);
}

// A string is shown without JSON quotes and escapes. Other values are indented by two spaces, and
// the replace handler keeps dump() from throwing on bytes that are not valid UTF-8.
QString pretty(const Value& value)
{
    if (value.is_string())
        return q(value.get<std::string>());
    return q(value.dump(2, ' ', false, Value::error_handler_t::replace));
}

} // namespace

RunPanelLogic::RunPanelLogic(TaskEditorLogic& editor, QObject* parent)
    : QObject(parent)
    , _editor(editor)
{
    // paused() comes first in the test because it also checks that there is an engine, which
    // pauseReason() is then called on.
    connect(&_editor, &TaskEditorLogic::runStateChanged, this, [this] {
        // Stopping where the user asked to (a breakpoint, a step, a node run to) opens the panel on what waits.
        if (paused() && _editor.engine()->pauseReason() != PauseReason::failure)
            setWanted(true);
        // A run that paused or ended has its lines written; the list shows it.
        if (_wanted && !_editor.isRunning())
            refresh();
        Q_EMIT pauseChanged();
    });
    connect(&_editor, &TaskEditorLogic::openWorkflowChanged, this, [this] {
        // The text belongs to an execution of the workflow that was open before.
        _chosenText.clear();
        if (_wanted)
            refresh();
        Q_EMIT chosenChanged();
        Q_EMIT pauseChanged();
    });
}

RunPanelLogic::~RunPanelLogic() = default;

// The list is read before wantedChanged goes out, so a listener that shows the panel finds the
// runs already there.
void RunPanelLogic::setWanted(bool wanted)
{
    if (_wanted == wanted)
        return;
    _wanted = wanted;
    if (_wanted)
        refresh();
    Q_EMIT wantedChanged();
}

bool RunPanelLogic::visible() const
{
    return _wanted && _editor.workflowIsReady();
}

void RunPanelLogic::refresh()
{
    _runs.clear();
    _details.clear();
    _problems.clear();
    const auto& task = _editor.task();
    const auto workflow = _editor.currentWorkflow();
    if (task && workflow) {
        if (auto* history = _editor.history()) {
            // The flush comes before the listing, so that the files are read after it and a
            // problem it leaves is picked up just below.
            history->flush();
            if (!history->problem().empty())
                _problems.push_back(history->problem());
        }
        try {
            RunHistoryListing listing = listRunHistory(task->id);
            for (auto& run : listing.runs) {
                // The history is kept per task, so runs of its other workflows are passed over.
                // The order of the listing is kept.
                if (run.workflowId == workflow->id)
                    _runs.push_back(std::move(run));
            }
            for (auto& problem : listing.problems)
                _problems.push_back(std::move(problem));
        } catch (const std::exception& error) {
            _problems.push_back(failureText(error));
        }
    }
    Q_EMIT runsChanged();
}

QString RunPanelLogic::runTitle(std::size_t index) const
{
    const RunSummary& summary = _runs.at(index);
    QString title = localTime(summary.start) + QStringLiteral("  ") + stateLabel(summary.state, summary.pauseReason);
    // A negative count leaves this part out, while 0 is shown as a count.
    if (summary.executions >= 0)
        title += QStringLiteral("  %1 次执行").arg(summary.executions);
    if (summary.failures > 0)
        title += QStringLiteral("，%1 次失败").arg(summary.failures);
    if (summary.single)
        title += QStringLiteral("（独立运行）");
    if (summary.by == "tarnis-run")
        title += QStringLiteral("（命令行）");
    return title;
}

// A run index out of range throws from at(). The pointer returned stays valid while other runs are
// read, since a std::map does not move its entries, and ends with the next refresh(). New problems
// are added without a signal, so a caller has to look at problems() after the call.
const RunDetail* RunPanelLogic::detail(std::size_t run)
{
    const RunSummary& summary = _runs.at(run);
    auto found = _details.find(summary.path);
    if (found != _details.end())
        return &found->second;
    try {
        RunDetail detail = readRunHistory(summary.path);
        for (const auto& problem : detail.problems)
            _problems.push_back(problem);
        return &_details.emplace(summary.path, std::move(detail)).first->second;
    } catch (const std::exception& error) {
        // Nothing is cached for a failed read, so the next call tries the file again.
        _problems.push_back(failureText(error));
        return nullptr;
    }
}

QString RunPanelLogic::executionTitle(std::size_t run, std::size_t execution)
{
    const RunDetail* read = detail(run);
    if (!read || execution >= read->executions.size())
        return {};
    // value() gives the default when a key is absent, so a line with missing fields still gets a
    // title.
    const Value& line = read->executions[execution];
    const auto text = [&](const char* key) { return q(line.value(key, std::string())); };
    QString title = QStringLiteral("第 %1 轮  %2  %3").arg(line.value("pass", 0)).arg(text("name"),
        executionStateLabel(line.value("state", std::string())));
    // A stopped execution did not run, so it has no duration to show. Others get one decimal:
    // 12.34 becomes "12.3".
    if (line.value("state", std::string()) != "stopped")
        title += QStringLiteral("  %1 毫秒").arg(line.value("durationMs", 0.0), 0, 'f', 1);
    return title;
}

void RunPanelLogic::chooseExecution(std::size_t run, std::size_t execution)
{
    const RunDetail* read = detail(run);
    if (!read || execution >= read->executions.size())
        return;
    const Value& line = read->executions[execution];
    QString text = QStringLiteral("节点：%1（%2）\n开始：%3\n状态：%4\n")
                       .arg(q(line.value("name", std::string())), q(line.value("kind", std::string())),
                           localTime(line.value("start", std::string())),
                           executionStateLabel(line.value("state", std::string())));
    const std::string failure = line.value("failure", std::string());
    if (!failure.empty())
        text += QStringLiteral("失败原因：%1\n").arg(q(failure));
    text += QStringLiteral("\n输入：\n");
    // The local copy has to outlive the loop below, because items() only refers to the object.
    const Value inputs = line.value("inputs", Value::object());
    if (inputs.empty())
        text += QStringLiteral("（无）\n");
    for (const auto& [name, value] : inputs.items())
        text += q(name) + QStringLiteral(" = ") + pretty(value) + QLatin1Char('\n');
    text += QStringLiteral("\n输出：\n");
    const Value output = line.value("output", Value());
    text += output.is_null() ? QStringLiteral("（无）") : pretty(output);
    _chosenText = text;
    Q_EMIT chosenChanged();
    // The node may have been deleted since the run, so the signal goes out only if the policy
    // still has it. The text is shown either way.
    const std::string nodeId = line.value("nodeId", std::string());
    if (_editor.engine() && _editor.policy().getNodeWithId(nodeId))
        Q_EMIT nodeChosen(nodeId);
}

// A next node is part of being paused here: pauseText() reads its name without a further check.
bool RunPanelLogic::paused() const
{
    return _editor.engine() && _editor.engine()->state() == EngineState::pause && _editor.engine()->nextNode();
}

QString RunPanelLogic::pauseText() const
{
    if (!paused())
        return {};
    WorkflowEngine& engine = *_editor.engine();
    const QString name = q(engine.nextNode()->name);
    switch (engine.pauseReason()) {
    case PauseReason::failure:
        return QStringLiteral("运行在「%1」失败后暂停").arg(name);
    case PauseReason::breakpoint:
        return QStringLiteral("在断点「%1」前暂停").arg(name);
    case PauseReason::step:
        return QStringLiteral("单步：下一个节点「%1」").arg(name);
    case PauseReason::target:
        return QStringLiteral("已运行到「%1」前").arg(name);
    // With no reason given, the general text after the switch is used.
    case PauseReason::none:
        break;
    }
    return QStringLiteral("已暂停，下一个节点「%1」").arg(name);
}

std::vector<std::pair<QString, QString>> RunPanelLogic::pendingInputs() const
{
    std::vector<std::pair<QString, QString>> shown;
    if (!paused())
        return shown;
    // The secrets are fetched once for the whole loop. Each value goes through runLogExcerpt()
    // before pretty(), so the panel gets the excerpt and not the raw value.
    const RunLogSecrets secrets = runLogSecrets();
    for (const auto& [name, value] : _editor.engine()->pendingInputs())
        shown.emplace_back(q(name), pretty(runLogExcerpt(name, value, secrets)));
    return shown;
}

// A failure thrown by the run comes out at the co_await and passes on to the caller.
QCoro::Task<> RunPanelLogic::continueRun()
{
    co_await _editor.run(true);
}

QCoro::Task<> RunPanelLogic::step()
{
    co_await _editor.step();
}

} // namespace tarnis
