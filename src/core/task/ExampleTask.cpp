/*
 * Finds the shipped example files and turns them into a saved task that opens the local page.
 * installedExampleFiles locates the folder and exampleFilesIn checks its contents;
 * createExampleTask takes the resulting paths and does not check them again. Problems are reported
 * as Failure with a message for the user.
 */
#include "task/ExampleTask.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "files/AppDirs.h"
#include "json/JsonText.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tarnis {

namespace {

constexpr const char* kTaskFile = "example.tsk";
constexpr const char* kPageFile = "products.html";

} // namespace

ExampleFiles exampleFilesIn(const QString& directory)
{
    const QDir dir(directory);
    ExampleFiles files {dir.absoluteFilePath(kTaskFile), dir.absoluteFilePath(kPageFile)};
    // The task file is checked first, so when both are missing the message names that one.
    for (const QString& path : {files.task, files.page}) {
        if (!QFileInfo(path).isFile())
            throw Failure("找不到示例文件: " + QDir::toNativeSeparators(path).toStdString());
    }
    return files;
}

ExampleFiles installedExampleFiles()
{
    const QString folder = executableDirectory();
    const QString directory = installedDataDirectory(folder, QStringLiteral("example"));
    if (directory.isEmpty())
        throw Failure("找不到示例文件: 程序目录 " + QDir::toNativeSeparators(folder).toStdString()
            + " 旁既没有 example 文件夹，也没有 ../share/tarnis/example");
    return exampleFilesIn(directory);
}

WorkflowTaskPtr createExampleTask(const ExampleFiles& files)
{
    Value json;
    try {
        json = readJsonFile(files.task.toStdString());
    } catch (const std::exception& error) {
        throw Failure("示例任务文件无法读取: " + failureText(error));
    }
    // Valid JSON can still be an array or a number, and setting the id below needs an object.
    if (!json.is_object())
        throw Failure("示例任务文件格式错误: " + QDir::toNativeSeparators(files.task).toStdString());
    json["id"] = genGUIDStr();
    const auto task = WorkflowTask::fromJson(std::move(json));
    // Stricter than an ordinary load: a single unreadable part rejects the example, before
    // anything is saved.
    if (!task->unreadableParts().empty())
        throw Failure("示例任务文件有无法读取的部分: " + task->unreadableParts().front());
    // Reuses the variable if the task file has it, so that no second one of the same name is
    // added.
    auto address = task->variables().variableWithName(kExamplePageVariable);
    if (!address)
        address = task->variables().newVariable(std::string(kExamplePageVariable));
    address->runtimeValue = QUrl::fromLocalFile(files.page).toString(QUrl::FullyEncoded).toStdString();
    task->save();
    return task;
}

} // namespace tarnis
