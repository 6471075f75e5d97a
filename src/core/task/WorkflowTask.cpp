/*
 * Holds a task's tables, workflows and variables and moves them to and from its .tsk file. Reading
 * turns a JSON tree into a task, notes the parts that were skipped and takes the file's stamp from
 * an open TaskFileReading. Saving compares that stamp with the file under a lock, sets the
 * original aside if parts were skipped, then writes and keeps the new stamp for the next
 * comparison. Table changes reach the task's own listeners through subscriptions that _listen
 * records and the destructor drops.
 */
#include "task/WorkflowTask.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "files/FileIO.h"
#include "files/FileLock.h"
#include "common/Guid.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "json/ReadNotes.h"
#include "dataset/DualSyncTable.h"
#include "task/WorkflowTaskManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tarnis {

// A missing id becomes a new GUID, and missing variables become an empty set, so variables() can
// dereference without a check. Tables passed in are not listened to until listenAllTable is
// called.
WorkflowTask::WorkflowTask(std::optional<std::string> id, std::optional<std::string> name,
    std::vector<DualSyncTablePtr> tables, std::vector<WorkflowPtr> workflows,
    std::shared_ptr<TaskVariables> variables)
    : id(id ? std::move(*id) : genGUIDStr())
    , name(std::move(name))
    , _tables(std::move(tables))
    , _workflows(std::move(workflows))
    , _variables(variables ? std::move(variables) : std::make_shared<TaskVariables>())
{
}

WorkflowTask::~WorkflowTask()
{
    // The listeners capture a plain `this`, and a shared table can outlive the task.
    _unlistenAll();
}

WorkflowPtr WorkflowTask::newWorkflow()
{
    auto workflow = std::make_shared<Workflow>();
    _workflows.push_back(workflow);
    return workflow;
}

bool WorkflowTask::removeWorkflow(const WorkflowPtr& workflow)
{
    // The save follows even when the workflow was not in the list. If it throws, the list has
    // already changed.
    std::erase(_workflows, workflow);
    return save();
}

WorkflowPtr WorkflowTask::workflowById(const std::string& workflowId) const
{
    for (const auto& workflow : _workflows) {
        if (workflow->id == workflowId)
            return workflow;
    }
    return nullptr;
}

DualSyncTablePtr WorkflowTask::newTable()
{
    auto table = std::make_shared<DualSyncTable>();
    table->setName("新建表");
    _listen(table);
    _tables.push_back(table);
    changed.notify();
    return table;
}

void WorkflowTask::removeTable(const std::string& tableId)
{
    auto it = std::find_if(_tables.begin(), _tables.end(), [&](const auto& t) { return t->id() == tableId; });
    if (it == _tables.end())
        return;
    for (auto& [weak, subscription] : _tableSubscriptions) {
        if (weak.lock() == *it)
            (*it)->removeListener(subscription);
    }
    // Both passes compare against *it, so the table may leave _tables only after them; erasing it
    // first would invalidate the iterator.
    std::erase_if(_tableSubscriptions, [&](const auto& entry) { return entry.first.lock() == *it; });
    _tables.erase(it);
    changed.notify();
}

DualSyncTablePtr WorkflowTask::getTableById(const std::string& tableId) const
{
    for (const auto& table : _tables) {
        if (table->id() == tableId)
            return table;
    }
    return nullptr;
}

std::optional<std::string> WorkflowTask::getTableNameById(const std::string& tableId) const
{
    auto table = getTableById(tableId);
    // Nothing comes back both for an unknown table and for one without a name.
    return table ? table->name() : std::nullopt;
}

void WorkflowTask::_listen(const DualSyncTablePtr& table)
{
    const auto subscription = table->addListener([this] { changed.notify(); });
    // The table is held weakly here, so a subscription does not keep it alive; the number is what
    // removeListener needs later.
    _tableSubscriptions.emplace_back(table, subscription);
}

void WorkflowTask::_unlistenAll()
{
    for (auto& [weak, subscription] : _tableSubscriptions) {
        if (auto table = weak.lock())
            table->removeListener(subscription);
    }
    _tableSubscriptions.clear();
}

void WorkflowTask::listenAllTable()
{
    // Listening twice would report every change twice.
    _unlistenAll();
    for (const auto& table : _tables)
        _listen(table);
}

std::string WorkflowTask::filePath() const
{
    // The id is a public field and may come from a file, so it is checked at each use; one
    // containing a path could lead out of the tasks directory.
    if (!isPlainFileName(id))
        throw Failure("任务 id 不能用作文件名: " + id);
    return joinPath(WorkflowTaskManager::getTaskPath(), id + ".tsk");
}

namespace {

std::string changedFileMessage(const std::string& path, const std::optional<FileStamp>& now)
{
    const std::string file = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    // No stamp means that the file is gone; otherwise its modification time, in milliseconds since
    // the epoch, is shown as local time.
    if (!now)
        return "任务文件已被其他程序删除: " + file;
    const QString at = QDateTime::fromMSecsSinceEpoch(now->modified).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return "任务文件已被其他程序修改: " + file + "（修改于 " + at.toStdString() + "）";
}

} // namespace

bool WorkflowTask::fileChangedSinceRead() const
{
    if (!_fileStamp)
        return false;
    // Taken without the lock, so the answer may be outdated by the time of a save, which compares
    // again for itself.
    const auto now = readFileStamp(filePath());
    return !now || !now->sameContent(*_fileStamp);
}

bool WorkflowTask::save(IfFileChanged ifChanged)
{
    const std::string path = filePath();
    // Held from the check to the write, so that no other writer's save lands in between.
    const FileLock lock(path, std::chrono::milliseconds(kSaveLockWaitMs));
    // A file that has vanished counts as changed too. With `overwrite`, or without a stamp, the
    // comparison is skipped.
    if (ifChanged == IfFileChanged::fail && _fileStamp) {
        const auto now = readFileStamp(path);
        if (!now || !now->sameContent(*_fileStamp))
            throw TaskFileChanged(changedFileMessage(path, now));
    }
    // The copy has to come before _write, which replaces the file. If copying throws, nothing has
    // been written and the flag still asks for a copy next time.
    if (_fileHoldsUnreadParts && QFileInfo(QString::fromStdString(path)).isFile())
        _keptOriginal = copyFileAside(path, "unreadable");
    _fileStamp = _write(path);
    // Cleared only after the write succeeded: from here on the file holds just what this task
    // holds, so later saves make no copy.
    _fileHoldsUnreadParts = false;
    return true;
}

void WorkflowTask::noteUnreadableParts(const std::vector<std::string>& notes)
{
    for (const auto& note : notes) {
        // A known note does not set the flag again. If a workflow with an unreadable part is
        // opened, saved and opened once more, the second save makes no further copy.
        if (std::find(_unreadableParts.begin(), _unreadableParts.end(), note) != _unreadableParts.end())
            continue;
        _unreadableParts.push_back(note);
        _fileHoldsUnreadParts = true;
    }
}

std::vector<std::string> WorkflowTask::unreadablePartMessages() const
{
    const std::string file = id + ".tsk";
    const std::string task = (name ? "任务“" + *name + "”" : "任务") + "（" + file + "）";
    // A copy still to be made takes precedence over one already made: parts noted after an earlier
    // save announce the coming copy, not the old one.
    const std::string kept = _fileHoldsUnreadParts ? "保存时原文件将另存为 " + file + ".unreadable-<时间>"
        : _keptOriginal ? "原文件已另存为 " + *_keptOriginal
                        : "";
    std::vector<std::string> messages;
    for (const auto& part : _unreadableParts)
        messages.push_back(task + "有内容无法读取：" + part + (kept.empty() ? "" : "；" + kept));
    return messages;
}

void WorkflowTask::toFile(const std::string& directory) const
{
    // The stamp is left alone, so an export does not affect the check of the next save.
    _write(joinPath(directory, id + ".tsk"));
}

FileStamp WorkflowTask::_write(const std::string& path) const
{
    // The diagrams are most of the file: they are escaped straight from the workflows into the file, a piece at a
    // time, instead of being copied into the tree and the whole text held in memory.
    const Value map = _toJson(false);
    const Value& workflows = map.at("workflows");
    return writeFileAtomically(path, [&](const FilePieceWriter& write) {
        // A text that is not valid UTF-8 (bytes a run picked up) is stored with U+FFFD instead of failing the save.
        JsonTextWriter writer(Value::error_handler_t::replace, write);
        // _toJson adds one entry per workflow in list order, so index i means the same workflow in
        // both. The writer is given the address of the placeholder inside `map`, which therefore
        // must not change until the text is written. A workflow without content keeps what its own
        // toJson produced.
        for (std::size_t i = 0; i < _workflows.size(); ++i) {
            if (_workflows[i]->jsonContent)
                writer.substitute(&workflows.at(i).at("jsonContent"), *_workflows[i]->jsonContent);
        }
        writer.value(map);
        writer.flush();
    });
}

Value WorkflowTask::toJson() const
{
    return _toJson(true);
}

Value WorkflowTask::_toJson(bool withDiagrams) const
{
    Value map = Value::object();
    map["id"] = id;
    map["name"] = name ? Value(*name) : Value(nullptr);
    Value tables = Value::array();
    for (const auto& table : _tables)
        tables.push_back(table->toJson());
    map["tables"] = std::move(tables);
    Value workflows = Value::array();
    for (const auto& workflow : _workflows)
        workflows.push_back(workflow->toJson(withDiagrams));
    map["workflows"] = std::move(workflows);
    map["variables"] = _variables->toJson();
    return map;
}

std::shared_ptr<WorkflowTask> WorkflowTask::fromJson(const Value& map)
{
    return _fromJson(map, false);
}

std::shared_ptr<WorkflowTask> WorkflowTask::fromJson(Value&& map)
{
    return _fromJson(map, true);
}

// With `takeDiagrams` the map is a tree the caller gave up (see the overload taking it over).
std::shared_ptr<WorkflowTask> WorkflowTask::_fromJson(const Value& map, bool takeDiagrams)
{
    // Passed to none of the calls below, yet it holds their notes at the end, so it must exist
    // before the first of them.
    ReadNotes notes;
    noteSkippedEntries(field(map, "tables"), "数据表");
    auto tables = parseMapList<DualSyncTable>(field(map, "tables"), DualSyncTable::fromJson);
    noteSkippedEntries(field(map, "workflows"), "工作流");
    // The const_cast is allowed because takeDiagrams is true only for the overload that receives
    // an rvalue. After it, the workflow entries of that tree may have lost their texts.
    auto workflows = parseMapList<Workflow>(field(map, "workflows"), [&](const Value& entry) {
        return takeDiagrams ? Workflow::fromJson(std::move(const_cast<Value&>(entry))) : Workflow::fromJson(entry);
    });
    // If the variables cannot be read, the null given here makes the constructor start with an
    // empty set.
    auto variables = parseMapNoted<std::shared_ptr<TaskVariables>>(field(map, "variables"), nullptr,
        TaskVariables::fromJson, [] { return std::string("变量表"); }, "已略去");
    auto task = std::make_shared<WorkflowTask>(checkString(field(map, "id")), checkString(field(map, "name")),
        std::move(tables), std::move(workflows), std::move(variables));
    task->noteUnreadableParts(notes.notes());
    // Looked up by the id, not by the name of the file that was read: a copy "A (copy).tsk" with
    // id A gets the stamp of "A.tsk", the file a save would write.
    if (isPlainFileName(task->id))
        task->_fileStamp = TaskFileReading::stampOf(task->id + ".tsk");
    return task;
}

namespace {

// Top of a stack linked through _outer. It is one plain variable for the whole process, so
// readings must be nested and kept to one thread.
TaskFileReading* innermostReading = nullptr;

} // namespace

TaskFileReading::TaskFileReading(const std::string& directory)
    : _outer(innermostReading)
{
    const QDir dir(QString::fromStdString(directory));
    for (const QString& name : dir.entryList({QStringLiteral("*.tsk")}, QDir::Files | QDir::Hidden)) {
        try {
            if (auto stamp = readFileStamp(dir.filePath(name).toStdString()))
                _stamps.emplace(name.toStdString(), *stamp);
        } catch (const std::exception&) {
            // A file that cannot be read fails when the store reads it; a task that has no stamp cannot come of it.
        }
    }
    // Set last, because a constructor that throws gets no destructor call to put the outer reading
    // back.
    innermostReading = this;
}

TaskFileReading::~TaskFileReading()
{
    // Right only if readings end in the reverse order of their start, as local objects do.
    innermostReading = _outer;
}

std::optional<FileStamp> TaskFileReading::stampOf(const std::string& fileName)
{
    if (!innermostReading)
        return std::nullopt;
    // Outer readings are not searched when the innermost one lacks the file.
    const auto found = innermostReading->_stamps.find(fileName);
    if (found == innermostReading->_stamps.end())
        return std::nullopt;
    return found->second;
}

} // namespace tarnis
