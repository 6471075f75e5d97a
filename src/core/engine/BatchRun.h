#pragma once

#include "json/Value.h"
#include "workflow/types/DataType.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;

namespace tarnis {

class FileLock;
class InputRowReader;
class WorkflowEngine;
class WorkflowParam;
class WorkflowNode;
struct InputRow;

// One workflow run once per row of an input file (tarnis-run --input).
struct BatchOptions {
    std::string input;
    std::optional<std::string> output;   // standard output when absent
    std::optional<std::string> keyField; // the row number when absent
    std::vector<std::string> emitNames;       // variables and node outputs in each line; all variables when empty
    std::int64_t shardIndex = 0;         // only the rows whose number modulo shardCount is shardIndex
    std::int64_t shardCount = 1;
    bool resume = false;                 // skip rows whose key has a line in the output file already
    std::optional<std::int64_t> maxFailures;
    std::optional<int> timeoutSeconds;   // per row
    int graceMs = 10000;                 // how long a stopped row's waiting node gets before the row is given up
    bool given = false;                  // any batch option was on the command line
};

// Reads a batch option of the command line: `name` is the argument, `value` takes the next one. False when the
// argument is no batch option; throws a Failure naming the problem for a bad value.
bool readBatchOption(const std::string& name, const std::function<std::string()>& value, BatchOptions& options);

struct BatchSummary {
    std::int64_t rows = 0;     // rows of this shard
    std::int64_t ended = 0;
    std::int64_t failed = 0;   // timed out rows included
    std::int64_t timedOut = 0;
    std::int64_t skipped = 0;  // already in the output (--resume)
    bool stoppedEarly = false; // the failure limit was reached
    int stoppedBySignal = 0;   // the signal that stopped the batch between two rows
};

// 0 every row ran to its end, 1 some failed (or the failure limit stopped the batch), 3 a row hit the time limit;
// 128 + the signal when a signal stopped it, as a shell tells a process a signal ended.
int batchExitCode(const BatchSummary& summary);

// Runs the engine's workflow once per row of this shard, one JSON line per row. One engine serves every row: before
// each, the task variables go back to the values they had when the batch opened and every node output is
// cleared, then the row's fields set the variables of the same names (converted to their types). Tables keep what
// each row adds. A row that fails does not stop the others.
class BatchRun final {
public:
    BatchRun(WorkflowEngine& engine, BatchOptions options);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Checks the options against the workflow, opens the input and the output (with --resume, reads the keys it
    // holds). Throws a Failure: bad arguments or files.
    void open();
    QCoro::Task<BatchSummary> run();

    // Problems that do not stop the batch (a field no variable takes, the failure limit); standard error unless set.
    std::function<void(const std::string&)> tell;
    // Called when a row's waiting node has not returned within the grace after its time limit; the row's line has
    // been written. The caller ends the process: the node cannot be taken back.
    std::function<void()> onStuck;
    // Set by the caller's signal handler (SIGTERM from a scheduler, Ctrl+C): the batch stops before its next row,
    // so what it gathered is still exported.
    const std::atomic<int>* stopSignal = nullptr;

private:
    struct Emitted;
    struct RowOutcome;
    void _readDoneKeys();
    bool _setFields(const InputRow& row, std::string& problem);
    void _resetState();
    void _writeLine(const InputRow& row, const Value& key, const RowOutcome& outcome);
    Value _shown(const std::string& name, const Value& value);

    WorkflowEngine& _engine;
    BatchOptions _options;
    std::unique_ptr<InputRowReader> _reader;
    std::unique_ptr<FileLock> _outputLock;
    std::FILE* _out = nullptr;
    bool _closeOut = false;
    std::unordered_set<std::string> _doneKeys;
    std::vector<std::shared_ptr<WorkflowParam>> _storedVariables;
    std::vector<std::pair<DataType, Value>> _storedValues; // type and value of each stored variable
    std::vector<std::string> _outputKeys;            // node output keys of the context's store
    std::vector<Emitted> _emitted;
    std::unordered_set<std::string> _toldFields;
    std::unordered_map<std::string, bool> _credentialNames;
    std::unique_ptr<QTimer> _limit;
    std::unique_ptr<QTimer> _grace;
    bool _timedOut = false;
    bool _givenUp = false;
    const InputRow* _current = nullptr;
    Value _currentKey;
};

} // namespace tarnis
