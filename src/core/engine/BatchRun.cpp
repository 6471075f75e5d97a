/*
 * Turns command line options into a batch of engine runs and journals their results as JSON lines.
 * readBatchOption fills the options, open() snapshots the task's variables and prepares input and
 * output, and run() must come after it, since it uses the reader and output that open() made. For
 * each row, run() works out the key, skips it if a resumed journal holds it, resets the shared
 * task, fills the variables, awaits the engine and writes a line. Two timers share the current row
 * and two flags with that coroutine, so that a stuck row still gets its line. batchExitCode turns
 * the final counts into the process status.
 */
#include "engine/BatchRun.h"

#include "common/Failure.h"
#include "dataset/DualSyncTable.h"
#include "dataset/InputRows.h"
#include "dataset/TableImport.h"
#include "diagram/DiagramModel.h"
#include "diagram/WorkflowGraph.h"
#include "engine/RunLog.h"
#include "engine/WorkflowEngine.h"
#include "files/FileLock.h"
#include "json/JsonText.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowParam.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace tarnis {

namespace {

// Rows that run without waiting would keep the event loop (timers, the time limit) from running: hand control back
// this often.
constexpr qint64 kYieldIntervalMs = 15;

// The whole text must be the number: for "12a" stoll stops after 2 of 3 characters, so it is
// refused. Text that is no number or is out of range throws inside stoll and ends in the same
// Failure.
std::int64_t positiveInteger(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    long long number = 0;
    try {
        number = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || number <= 0)
        throw Failure(option + " 需要一个正整数: " + text);
    return number;
}

// Pieces are trimmed and blank ones dropped, so "a, b,,c" gives a, b and c. Without a further
// comma, end becomes the text's size, and start then moves past it, which ends the loop.
std::vector<std::string> splitNames(const std::string& text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        const std::string name = QString::fromStdString(text.substr(start, end - start)).trimmed().toStdString();
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

// How keys compare between runs: a text as it is, anything else as its JSON text.
std::string keyText(const Value& key)
{
    // The number 7 and the text "7" both give 7, so a key matches whichever way the journal stored
    // it.
    return key.is_string() ? key.get<std::string>() : key.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Without a node, nodeId and name are still there as null, so a failure object has the same three
// fields in either case.
Value failureOf(const std::string& message, const WorkflowNode* node = nullptr)
{
    return Value::object({{"nodeId", node ? Value(node->id) : Value()}, {"name", node ? Value(node->name) : Value()},
        {"message", message}});
}

} // namespace

// value() takes the next argument, so it is called only in branches that need one; --resume leaves
// the following argument alone. An unknown name returns before `given` is set.
bool readBatchOption(const std::string& name, const std::function<std::string()>& value, BatchOptions& options)
{
    if (name == "--input") {
        options.input = value();
        if (options.input.empty())
            throw Failure("--input 需要一个文件路径");
    } else if (name == "--output") {
        options.output = value();
        if (options.output->empty())
            throw Failure("--output 需要一个文件路径");
    } else if (name == "--key") {
        options.keyField = value();
        if (options.keyField->empty())
            throw Failure("--key 需要一个字段名");
    } else if (name == "--emit") {
        options.emitNames = splitNames(value());
        if (options.emitNames.empty())
            throw Failure("--emit 需要至少一个名称（以逗号分隔）");
    } else if (name == "--shard") {
        const std::string text = value();
        const std::size_t slash = text.find('/');
        // These starting values fail the range check below, so a text without a slash is refused
        // there too.
        std::int64_t index = -1;
        std::int64_t count = 0;
        if (slash != std::string::npos) {
            try {
                count = positiveInteger("--shard", text.substr(slash + 1));
                // positiveInteger refuses zero, yet 0 is a valid index, so "0" is let through by
                // hand: "0/4" gives index 0 of 4.
                index = text.substr(0, slash) == "0" ? 0 : positiveInteger("--shard", text.substr(0, slash));
            } catch (const Failure&) {
                // The inner message is dropped so that a bad number gets the same I/N explanation
                // as a bad range such as "4/4".
                index = -1;
            }
        }
        if (index < 0 || index >= count)
            throw Failure("--shard 需要 I/N，N 为分片数，I 为 0 到 N-1 之间的序号: " + text);
        options.shardIndex = index;
        options.shardCount = count;
    } else if (name == "--resume") {
        options.resume = true;
    } else if (name == "--max-failures") {
        options.maxFailures = positiveInteger("--max-failures", value());
    } else {
        return false;
    }
    options.given = true;
    return true;
}

// The order is a ranking: a signal hides the other results (SIGTERM, 15, gives 143).
int batchExitCode(const BatchSummary& summary)
{
    if (summary.stoppedBySignal)
        return 128 + summary.stoppedBySignal;
    // Timed out rows are counted in `failed` as well, so this test has to come before the one for
    // failures.
    if (summary.timedOut > 0)
        return 3;
    if (summary.failed > 0 || summary.stoppedEarly)
        return 1;
    return 0;
}

// One name given to --emit, resolved by open(): either variable is set or outputNodeId is, and
// _writeLine picks the source by testing variable.
struct BatchRun::Emitted {
    std::string name;
    std::shared_ptr<WorkflowParam> variable; // or
    std::string outputNodeId;
};

// What _writeLine needs to know about a row. The state is "ended", "failed" or "timeout", and
// failure stays null for a row that ended.
struct BatchRun::RowOutcome {
    const char* state = "ended";
    Value failure;
    double milliseconds = 0;
    // Tables whose record count changed during the row, with the difference.
    std::vector<std::pair<std::string, std::int64_t>> gained;
};

BatchRun::BatchRun(WorkflowEngine& engine, BatchOptions options)
    : _engine(engine)
    , _options(std::move(options))
{
    // Results may go to standard output, so messages go to standard error to keep the JSON lines
    // unmixed.
    tell = [](const std::string& text) { std::cerr << text << "\n"; };
}

BatchRun::~BatchRun()
{
    // Only a file that open() opened is closed; standard output belongs to the process.
    if (_out && _closeOut)
        std::fclose(_out);
}

// The checks that can refuse the batch come before the output is opened, because "wb" empties an
// existing file: a mistyped --emit name must not cost the user earlier results.
void BatchRun::open()
{
    if (_options.resume && !_options.output)
        throw Failure("--resume 需要用 --output 指定结果文件");
    // Paths are compared in absolute form, so "a.jsonl" and "./sub/a.jsonl" are told apart by
    // folder, not by spelling alone.
    if (_options.output && QFileInfo(QString::fromStdString(*_options.output)).absoluteFilePath()
            == QFileInfo(QString::fromStdString(_options.input)).absoluteFilePath())
        throw Failure("结果文件不能是输入文件: " + *_options.output);
    if (!_engine.workflowContext().startNode())
        throw Failure("缺少开始节点");

    WorkflowTask& task = *_engine.task();
    // The list keeps the variable objects, and the values are copied beside it by index, because
    // runs overwrite runtimeValue in those same objects. _resetState needs both.
    _storedVariables = task.variables().variables;
    for (const auto& variable : _storedVariables)
        _storedValues.emplace_back(variable->valueType, variable->runtimeValue);

    std::vector<WorkflowNodePtr> nodes;
    // Components that are not nodes give null here and are passed over. The ids collected are the
    // outputs that _resetState clears before a row.
    for (const auto& [id, component] : _engine.graph().model().componentMap()) {
        if (auto node = component->dataAs<WorkflowNode>()) {
            _outputKeys.push_back(node->id);
            nodes.push_back(std::move(node));
        }
    }
    for (const auto& name : _options.emitNames) {
        // A task variable wins over a node of the same name. Among nodes, the first in the
        // component map whose name or id matches is taken.
        Emitted emitted {name, task.variables().variableWithName(name), {}};
        if (!emitted.variable) {
            for (const auto& node : nodes) {
                if (node->name == name || node->id == name) {
                    emitted.outputNodeId = node->id;
                    break;
                }
            }
            if (emitted.outputNodeId.empty())
                throw Failure("--emit 中的“" + name + "”既不是任务变量，也不是工作流中的节点");
        }
        _emitted.push_back(std::move(emitted));
    }

    _reader = std::make_unique<InputRowReader>(_options.input);

    if (_options.output) {
        const QString folder = QFileInfo(QString::fromStdString(*_options.output)).absolutePath();
        if (!QDir().mkpath(folder))
            throw Failure("无法创建结果文件所在的目录: " + folder.toStdString());
        // Two processes given one output (the same shard twice) would interleave their lines and run rows twice.
        // A device or pipe (/dev/null, a named pipe) is no file to share.
        const QFileInfo target(QString::fromStdString(*_options.output));
        if (!target.exists() || target.isFile()) {
            _outputLock = FileLock::tryLock(*_options.output);
            if (!_outputLock)
                throw Failure("结果文件正由另一个进程写入: " + *_options.output);
        }
        // This comes after the lock, so no other batch is appending, and before the file is
        // opened, so the cut-off tail is gone when "ab" starts adding at the end.
        if (_options.resume)
            _readDoneKeys();
        _out = std::fopen(_options.output->c_str(), _options.resume ? "ab" : "wb");
        if (!_out)
            throw Failure("无法写入结果文件 " + *_options.output + ": " + std::strerror(errno));
        _closeOut = true;
    } else {
        _out = stdout;
    }
}

// The output is a journal written line by line, never rewritten: what a run that dies has written stays, and a
// resumed run appends to it. A last line cut off mid-write is dropped, its row runs again.
void BatchRun::_readDoneKeys()
{
    const std::string& path = *_options.output;
    // Resuming without an earlier result file is allowed: no key is done, and all rows of the
    // shard run.
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return;
    // Binary mode keeps the byte counts below equal to positions in the file, which the cut relies
    // on.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("无法读取结果文件 " + path + ": " + std::strerror(errno));
    std::string line;
    std::uint64_t complete = 0; // bytes up to the end of the last whole line
    std::uint64_t offset = 0;
    while (std::getline(in, line)) {
        // getline reaches the end of the file only when the last line has no newline. With whole
        // lines of 40 and 50 bytes and a tail of 7, complete is 41 + 51 = 92 and the file is cut
        // from 99 bytes to 92.
        const bool whole = !in.eof();
        offset += line.size() + (whole ? 1 : 0);
        if (!whole)
            break;
        complete = offset;
        try {
            const Value read = parseForeignJson(line);
            // The state is not looked at, so a row that failed or timed out also counts as done.
            // Lines with a null key are left out, so those rows run again.
            if (read.is_object() && read.contains("key") && !read["key"].is_null())
                _doneKeys.insert(keyText(read["key"]));
        } catch (const std::exception&) {
            throw Failure("结果文件中有一行不是本程序写的 JSON，无法接着运行: " + path);
        }
    }
    in.close();
    std::error_code error;
    // file_size runs first and fills `error`; if it fails, nothing is cut and the check below
    // reports it.
    if (std::filesystem::file_size(path, error) != complete && !error)
        std::filesystem::resize_file(path, complete, error);
    if (error)
        throw Failure("无法整理结果文件 " + path + ": " + error.message());
}

// Must run before a row's fields are set, or values and outputs of the row before would show
// through in this one.
void BatchRun::_resetState()
{
    WorkflowTask& task = *_engine.task();
    auto& variables = task.variables().variables;
    // This compares pointers, so it catches variables that a run added, removed or reordered;
    // their contents are restored next.
    if (variables != _storedVariables)
        variables = _storedVariables;
    for (std::size_t i = 0; i < _storedVariables.size(); ++i) {
        // The type goes back along with the value, since _setFields converts the next row's field
        // to it.
        _storedVariables[i]->valueType = _storedValues[i].first;
        _storedVariables[i]->runtimeValue = _storedValues[i].second;
    }
    WorkflowContext& context = _engine.workflowContext();
    for (const auto& id : _outputKeys) {
        if (context.getNodeOutputData(id))
            context.clearNodeOutputData(id);
    }
    // The time limit sets this flag to stop a row; left set, it would carry over to the next one.
    _engine.stopRequested = false;
}

// Stops at the first field that does not convert and describes it in `problem`, which is what
// run() looks at. Fields before it are already stored; that row is not run, and the next reset
// undoes them.
bool BatchRun::_setFields(const InputRow& row, std::string& problem)
{
    TaskVariables& variables = _engine.task()->variables();
    for (auto it = row.values.begin(); it != row.values.end(); ++it) {
        const std::string& field = it.key();
        auto variable = variables.variableWithName(field);
        if (!variable) {
            // insert() reports true only the first time, so an unused field is told once per batch
            // and not once per row. The key field is left out because it serves as the key even
            // without a variable.
            if (field != _options.keyField && _toldFields.insert(field).second)
                tell("输入中的字段“" + field + "”没有同名的任务变量，未使用");
            continue;
        }
        // Null is stored as it is for a variable of whatever type, without going through the
        // conversion.
        if (it.value().is_null()) {
            variable->runtimeValue = nullptr;
            continue;
        }
        try {
            variable->runtimeValue = convertForField(it.value(), variable->valueType);
        } catch (const Failure& failure) {
            problem = "字段“" + field + "”" + failure.message();
            return false;
        }
    }
    return true;
}

QCoro::Task<BatchSummary> BatchRun::run()
{
    BatchSummary summary;
    WorkflowTask& task = *_engine.task();
    // The limit asks the engine to stop, and the grace timer then bounds how long that may take.
    // Both callbacks need the event loop, so they fire only while the coroutine is suspended.
    if (_options.timeoutSeconds) {
        _limit = std::make_unique<QTimer>();
        _limit->setSingleShot(true);
        _grace = std::make_unique<QTimer>();
        _grace->setSingleShot(true);
        QObject::connect(_limit.get(), &QTimer::timeout, [this] {
            _timedOut = true;
            _engine.stopRequested = true;
            _grace->start(_options.graceMs);
        });
        QObject::connect(_grace.get(), &QTimer::timeout, [this] {
            // The row has already ended, so there is nothing to give up.
            if (!_current)
                return;
            RowOutcome outcome;
            outcome.state = "timeout";
            outcome.failure = failureOf(
                "超过 " + std::to_string(*_options.timeoutSeconds) + " 秒，正在等待的节点没有结束，程序已退出");
            // Written from the timer because the coroutine is still suspended in the engine and
            // may never get to its own write.
            _writeLine(*_current, _currentKey, outcome);
            // Told once: the row's own end, should it come, writes no second line.
            _givenUp = true;
            _current = nullptr;
            if (onStuck)
                onStuck();
        });
    }
    _reader->setShard(_options.shardIndex, _options.shardCount);
    QElapsedTimer sinceYield;
    sinceYield.start();
    InputRow row;
    const auto& tables = task.tables();
    // One count per table, paired by index with the table list in both loops below.
    std::vector<std::size_t> before(tables.size());
    while (_reader->next(row)) {
        // Checked before the row is counted, so the row just read is not part of the summary.
        if (stopSignal && stopSignal->load() != 0) {
            summary.stoppedBySignal = stopSignal->load();
            tell("收到停止信号，已停止；其余的行没有运行（可用 --resume 接着运行）");
            break;
        }
        ++summary.rows;
        if (sinceYield.elapsed() >= kYieldIntervalMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            sinceYield.restart();
        }
        QElapsedTimer took;
        // Started after the yield, so the time spent in the event loop between rows is not charged
        // to the row.
        took.start();
        RowOutcome outcome;
        std::string problem = row.problem;
        Value key = row.number;
        if (_options.keyField) {
            const Value* field = row.values.is_object() && row.values.contains(*_options.keyField)
                ? &row.values[*_options.keyField] : nullptr;
            // Null and empty text count as no key. Other values become text, so a numeric field 42
            // is written as "42".
            if (field && !field->is_null() && !(field->is_string() && field->get_ref<const std::string&>().empty()))
                key = keyText(*field);
            else {
                // The row fails but still gets its line. A problem the reader found is kept, as it
                // came first.
                key = nullptr;
                if (problem.empty())
                    problem = "缺少键字段“" + *_options.keyField + "”的值";
            }
        }
        // _doneKeys holds only what the file held at opening, so two rows with the same key in one
        // input both run.
        if (_options.resume && !key.is_null() && _doneKeys.count(keyText(key))) {
            ++summary.skipped;
            continue;
        }
        // Done even for a row that already has a problem, since its line shows the variables too
        // and must not show those of the row before.
        _resetState();
        if (problem.empty())
            _setFields(row, problem);
        for (std::size_t i = 0; i < tables.size(); ++i)
            before[i] = tables[i]->recordCount();
        if (!problem.empty()) {
            outcome.state = "failed";
            outcome.failure = failureOf(problem);
        } else {
            // The timers read these fields, so they are set for this row before the limit starts.
            _current = &row;
            _currentKey = key;
            _timedOut = false;
            _givenUp = false;
            if (_limit)
                _limit->start(std::chrono::seconds(*_options.timeoutSeconds));
            bool ended = false;
            std::optional<std::string> thrown;
            try {
                auto execution = _engine.execute(false);
                ended = co_await std::move(execution);
            } catch (const std::exception& error) {
                thrown = failureText(error);
            }
            // Both timers are stopped, or one started for this row could fire during the next.
            if (_limit) {
                _limit->stop();
                _grace->stop();
            }
            _current = nullptr;
            // The time limit is tested first because a stopped run may come back as an exception,
            // as unfinished or even as ended; in each case the row is reported as a timeout.
            if (_timedOut) {
                outcome.state = "timeout";
                outcome.failure = failureOf("超过 " + std::to_string(*_options.timeoutSeconds) + " 秒，已停止");
            } else if (thrown) {
                outcome.state = "failed";
                outcome.failure = failureOf(*thrown);
            } else if (!ended) {
                // No exception, yet not at the end: a failed node explains it best, then the node
                // the run paused before, then a plain message.
                outcome.state = "failed";
                if (auto failed = _engine.failedNode())
                    outcome.failure = failureOf(failed->executionResult.message.value_or(""), failed.get());
                else if (auto next = _engine.nextNode())
                    outcome.failure = failureOf("在断点处暂停", next.get());
                else
                    outcome.failure = failureOf("运行暂停");
            }
        }
        // A table going from 10 to 13 records is noted as 3; unchanged tables are left out. The id
        // stands in for a missing name.
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const auto count = static_cast<std::int64_t>(tables[i]->recordCount());
            if (count != static_cast<std::int64_t>(before[i]))
                outcome.gained.emplace_back(tables[i]->name().value_or(tables[i]->id()),
                    count - static_cast<std::int64_t>(before[i]));
        }
        outcome.milliseconds = static_cast<double>(took.nsecsElapsed()) / 1e6;
        // The grace timer has already written this row's line, so only the state is set, to get
        // the counts below right.
        if (_givenUp)
            outcome.state = "timeout";
        else
            _writeLine(row, key, outcome);
        // The text is compared, not the pointer, as equal literals need not share an address.
        if (std::strcmp(outcome.state, "ended") == 0) {
            ++summary.ended;
            continue;
        }
        ++summary.failed;
        if (std::strcmp(outcome.state, "timeout") == 0)
            ++summary.timedOut;
        // With a limit of 3, the third failed row still gets its line and the fourth is not
        // started.
        if (_options.maxFailures && summary.failed >= *_options.maxFailures) {
            summary.stoppedEarly = true;
            tell("已有 " + std::to_string(summary.failed) + " 行失败，达到 --max-failures 的上限，其余的行没有运行");
            break;
        }
    }
    if (_out)
        std::fflush(_out);
    co_return summary;
}

// The output is a file that is kept and passed on: a variable named like a credential (token, password, ...) is
// shown as the run log shows it, "***".
Value BatchRun::_shown(const std::string& name, const Value& value)
{
    auto known = _credentialNames.find(name);
    // Asks the run log about the name with a plain number: getting text back means the log masks
    // it. The answer is kept per name, so the log is asked once for each.
    if (known == _credentialNames.end())
        known = _credentialNames.emplace(name, runLogExcerpt(name, Value(0), {}).is_string()).first;
    // Null stays null, so a reader can still see that a credential was not set.
    return known->second && !value.is_null() ? Value("***") : value;
}

// Reads variables and outputs as they stand at the call, so it must run before the next reset.
// Both run() and the grace timer use it.
void BatchRun::_writeLine(const InputRow& row, const Value& key, const RowOutcome& outcome)
{
    WorkflowTask& task = *_engine.task();
    Value line = Value::object();
    line["row"] = row.number;
    line["key"] = key;
    line["state"] = outcome.state;
    line["failure"] = outcome.failure;
    // Rounds to three decimals: 12.34567 becomes 12345.67, then 12346, then 12.346.
    line["durationMs"] = std::round(outcome.milliseconds * 1000.0) / 1000.0;
    Value variables = Value::object();
    Value outputs = Value::object();
    if (_emitted.empty()) {
        for (const auto& variable : task.variables().variables)
            variables[variable->name] = _shown(variable->name, variable->runtimeValue);
    } else {
        WorkflowContext& context = _engine.workflowContext();
        for (const auto& emitted : _emitted) {
            if (emitted.variable) {
                // Looked up again by name because a run may have replaced or removed the variable
                // found by open(); a missing one gives null.
                auto current = task.variables().variableWithName(emitted.name);
                variables[emitted.name] = current ? _shown(emitted.name, current->runtimeValue) : Value();
            } else {
                const Value* output = context.getNodeOutputData(emitted.outputNodeId);
                outputs[emitted.name] = output ? *output : Value();
            }
        }
    }
    line["variables"] = std::move(variables);
    line["outputs"] = std::move(outputs);
    Value gained = Value::object();
    for (const auto& [name, count] : outcome.gained)
        gained[name] = count;
    line["tables"] = std::move(gained);
    // With `replace`, text that is not valid UTF-8 gets substitute characters instead of an
    // exception that would lose the line.
    JsonTextWriter writer(Value::error_handler_t::replace);
    writer.value(line);
    std::string& text = writer.text();
    text += '\n';
    // The line and its newline go out together and are flushed at once, so a process that dies
    // later leaves this row whole for --resume.
    std::fwrite(text.data(), 1, text.size(), _out);
    std::fflush(_out);
}

} // namespace tarnis
