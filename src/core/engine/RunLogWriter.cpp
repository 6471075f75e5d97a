#include "engine/RunLogWriter.h"

#include "common/Failure.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tarnis {

namespace {

// Records reach the file at most this late; a batch that fills up sooner wakes the writer at once.
constexpr auto kLatency = std::chrono::milliseconds(10);
constexpr std::size_t kWakeAt = 1024;

struct Line {
    std::size_t from;
    std::size_t size;
    bool runLine;
};

} // namespace

RunLogWriter::RunLogWriter(RunLogSecrets secrets)
    : _secrets(std::move(secrets))
{
}

RunLogWriter::~RunLogWriter()
{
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

void RunLogWriter::add(NodeRunRecord record)
{
    _push({std::move(record), {}});
}

void RunLogWriter::addRunLine(std::string line)
{
    _push({{}, std::move(line)});
}

void RunLogWriter::_waitForRoom(std::unique_lock<std::mutex>& lock)
{
    if (!_thread.joinable())
        _thread = std::thread([this] { _work(); });
    if (_waitingCount >= kMaxWaiting) {
        _wake.notify_one();
        _room.wait(lock, [this] { return _waitingCount < kMaxWaiting; });
    }
}

RunLogWriter::Entry& RunLogWriter::_nextEntry()
{
    ++_handedOver;
    if (++_waitingCount == kWakeAt)
        _wake.notify_one();
    if (_waitingCount <= _waiting.size())
        return _waiting[_waitingCount - 1];
    return _waiting.emplace_back();
}

void RunLogWriter::_push(Entry entry)
{
    std::unique_lock lock(_mutex);
    _waitForRoom(lock);
    _nextEntry() = std::move(entry);
}

void RunLogWriter::addNodeRun(const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
    std::chrono::system_clock::time_point start, std::chrono::microseconds duration)
{
    std::unique_lock lock(_mutex);
    _waitForRoom(lock);
    Entry& entry = _nextEntry();
    entry.runLine.clear();
    fillNodeRun(entry.record, node, context, pass, start, duration);
}

void RunLogWriter::flush()
{
    std::unique_lock lock(_mutex);
    if (_written == _handedOver)
        return;
    _flushWanted = true;
    _wake.notify_one();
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

namespace {

// A value that costs nothing worth freeing: a scalar, a short text, or a map of one such (a node's output map).
bool isSmallValue(const Value& value, int depth = 0)
{
    if (value.is_string())
        return value.get_ref<const std::string&>().size() <= 256;
    if (value.is_object())
        return depth == 0 && value.size() == 1 && isSmallValue(value.begin().value(), depth + 1);
    return !value.is_array() && !value.is_binary();
}

} // namespace

void RunLogWriter::_work()
{
    std::vector<Entry> batch;
    batch.reserve(kWakeAt);
    std::string text;
    std::vector<Line> lines;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait_for(lock, kLatency,
            [this] { return _closing || _flushWanted || _waitingCount >= kWakeAt; });
        if (_waitingCount == 0) {
            _flushWanted = false;
            if (_closing)
                return;
            continue;
        }
        batch.swap(_waiting);
        const std::size_t count = _waitingCount;
        _waitingCount = 0;
        _flushWanted = false;
        lock.unlock();
        _room.notify_all();

        text.clear();
        lines.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const Entry& entry = batch[i];
            const std::size_t from = text.size();
            if (entry.runLine.empty())
                appendRunLogLine(text, entry.record, _secrets);
            else
                text.append(entry.runLine);
            text.push_back('\n');
            lines.push_back({from, text.size() - from, !entry.runLine.empty()});
        }
        const bool hasRunLine = std::any_of(lines.begin(), lines.end(), [](const Line& line) { return line.runLine; });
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
            for (const Line& line : lines) {
                if (whole)
                    break;
                if (line.runLine && !state.output.runLines)
                    continue;
                if (!line.runLine && state.output.maxBytes && state.written + line.size > state.output.maxBytes) {
                    ++state.omitted;
                    ++omitted;
                    continue;
                }
                ok = ok && std::fwrite(text.data() + line.from, 1, line.size, state.output.file) == line.size;
                state.written += line.size;
            }
            ok = ok && std::fflush(state.output.file) == 0;
            if (!ok) {
                state.failed = true;
                problem = "运行记录写入失败";
            }
        }
        // The entries stay, with their buffers, for the records to come; large values go now rather than wait there.
        for (std::size_t i = 0; i < count; ++i) {
            NodeRunRecord& record = batch[i].record;
            if (!isSmallValue(record.output))
                record.output = nullptr;
            for (auto& input : record.inputs) {
                if (!isSmallValue(input.second))
                    input.second = nullptr;
            }
        }
        lock.lock();
        _written += count;
        _omitted += omitted;
        if (!problem.empty() && _problem.empty())
            _problem = problem;
        _done.notify_all();
    }
}

} // namespace tarnis
