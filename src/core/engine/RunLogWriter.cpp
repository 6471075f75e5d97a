/*
 * Buffers node records and run lines on the adding thread, then formats and writes them on a
 * background thread that starts with the first handover. `_publish` moves the filling batch into
 * `_waiting`; `_work` takes batches oldest first, `_write` sends their lines to the outputs, and
 * the emptied buffers return through `_spare`. `_mutex` guards the queues, the totals and the
 * problem text, but not `_outputs`, which the writer thread reads and changes without it, so
 * outputs must be added before the first handover.
 */
#include "engine/RunLogWriter.h"

#include "common/Failure.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tarnis {

RunLogWriter::RunLogWriter(RunLogSecrets secrets)
    : _formatter(std::move(secrets))
{
}

// Closing drains the queue: `_work` returns only once `_waiting` is empty. The join has to come
// before the files are closed, since the thread writes to them without the lock.
RunLogWriter::~RunLogWriter()
{
    publish();
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _wake.notify_one();
    if (_thread.joinable())
        _thread.join();
    for (auto& state : _outputs) {
        if (state.output.ownsFile)
            std::fclose(state.output.file);
        else
            std::fflush(state.output.file);
    }
}

std::FILE* RunLogWriter::openFile(const std::string& path, bool append)
{
    std::FILE* file = std::fopen(QFile::encodeName(QString::fromStdString(path)).constData(), append ? "ab" : "wb");
    if (!file)
        throw Failure("无法写入运行记录: " + path);
    return file;
}

void RunLogWriter::addOutput(Output output)
{
    _outputs.push_back({output});
}

void RunLogWriter::add(const NodeRunRecord& record)
{
    RunLogEncoder::addRecord(_filling, record);
    // A record with pass 0 is logged but left out of both counts.
    if (record.pass > 0) {
        ++_executions;
        _failures += record.state == "failure";
    }
    _added();
}

void RunLogWriter::addRunLine(std::string_view line)
{
    RunLogEncoder::addRunLine(_filling, line);
    _publish();
}

void RunLogWriter::_publish()
{
    std::unique_lock lock(_mutex);
    if (!_thread.joinable())
        _thread = std::thread([this] { _work(); });
    // The adding thread blocks here while four batches wait. The batch being written has already
    // left `_waiting`, so a fifth can be in progress.
    if (_waiting.size() >= kMaxBatches)
        _room.wait(lock, [this] { return _waiting.size() < kMaxBatches; });
    _handedOver += _filling.records;
    _waiting.push_back(std::move(_filling));
    if (!_spare.empty()) {
        _filling = std::move(_spare.back());
        _spare.pop_back();
    }
    lock.unlock();
    _wake.notify_one();
}

void RunLogWriter::flush()
{
    publish();
    std::unique_lock lock(_mutex);
    _done.wait(lock, [this] { return _written == _handedOver; });
}

std::uint64_t RunLogWriter::omitted() const
{
    std::lock_guard lock(_mutex);
    return _omitted;
}

std::string RunLogWriter::problem() const
{
    std::lock_guard lock(_mutex);
    return _problem;
}

void RunLogWriter::_work()
{
    std::string text;
    std::vector<RunLogFormatter::Line> lines;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _closing || !_waiting.empty(); });
        if (_waiting.empty())
            return;
        RunLogBytes batch = std::move(_waiting.front());
        _waiting.pop_front();
        // Formatting and writing run without the lock, so the adding thread can hand over more
        // meanwhile.
        lock.unlock();
        _room.notify_all();
        _write(batch, text, lines);
        const std::size_t count = batch.records;
        batch.clear();
        batch.records = 0;
        lock.lock();
        // The emptied batch keeps its buffer for the batches to come; one large batch is not kept.
        if (_spare.size() < kMaxBatches)
            _spare.push_back(std::move(batch));
        // Raised only after `_write` has returned, as `flush` waits on this total.
        _written += count;
        _done.notify_all();
    }
}

void RunLogWriter::_write(const RunLogBytes& batch, std::string& text, std::vector<RunLogFormatter::Line>& lines)
{
    text.clear();
    lines.clear();
    _formatter.format(batch.view(), text, lines);
    const bool hasRunLine = std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.runLine; });
    std::uint64_t omitted = 0;
    std::string problem;
    for (auto& state : _outputs) {
        if (state.failed)
            continue;
        bool ok = true;
        // Usually the whole batch goes to the file in one piece.
        const bool whole = (state.output.runLines || !hasRunLine)
            && (!state.output.maxBytes || state.written + text.size() <= state.output.maxBytes);
        if (whole) {
            ok = std::fwrite(text.data(), 1, text.size(), state.output.file) == text.size();
            state.written += text.size();
        }
        for (const auto& line : lines) {
            if (whole)
                break;
            if (line.runLine && !state.output.runLines)
                continue;
            // With a limit of 1000 and 900 written, lines of 80, 50 and 15 bytes go one by one: 80
            // fits (980), 50 is omitted, 15 still fits (995). Run lines ignore the limit but add
            // to `written`.
            if (!line.runLine && state.output.maxBytes && state.written + line.size > state.output.maxBytes) {
                ++state.omitted;
                ++omitted;
                continue;
            }
            ok = ok && std::fwrite(text.data() + line.from, 1, line.size, state.output.file) == line.size;
            state.written += line.size;
        }
        ok = ok && std::fflush(state.output.file) == 0;
        // A failed output is skipped in later batches, and its lines no longer count as omitted;
        // other outputs carry on.
        if (!ok) {
            state.failed = true;
            problem = "运行记录写入失败";
        }
    }
    std::lock_guard lock(_mutex);
    _omitted += omitted;
    if (!problem.empty() && _problem.empty())
        _problem = problem;
}

} // namespace tarnis
