/*
 * Holds a plugin's methods and carries the plugin between memory, JSON and its folder on disk.
 * save writes the text of toJson, and fromJson rebuilds a plugin from such a map. Each method
 * carries its plugin's id as a plain copy, so buildMethodRelationship has to run again after the
 * id or the method list changes. The id doubles as the folder name, hence the check before a path
 * is built from it.
 */
#include "plugin/WorkflowPlugin.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "files/FileIO.h"
#include "common/Guid.h"
#include "json/JsonReaders.h"
#include "plugin/WorkflowPluginManager.h"
#include "serialization/SerDes.h"

#include <QDir>
#include <QFile>

namespace tarnis {

namespace {

// An id read from a file names a folder: it must not lead out of the plugins directory.
bool isSafeFolderName(const std::string& name)
{
    return isPlainFileName(name);
}

} // namespace

WorkflowPlugin::WorkflowPlugin(PluginType type, std::optional<std::string> id, std::optional<std::string> name,
    std::optional<std::string> description, std::vector<PluginMethodPtr> methods)
    : type(type)
    , description(std::move(description))
    , methods(std::move(methods))
    , _id(id ? std::move(*id) : genGUIDStr())
    , _name(std::move(name))
{
}

Value WorkflowPlugin::toJson() const
{
    Value map = BaseObject::toJson();
    map["id"] = id();
    const auto shownName = name();
    map["name"] = shownName ? Value(*shownName) : Value();
    map["description"] = description ? Value(*description) : Value();
    Value list = Value::array();
    for (const auto& method : methods)
        list.push_back(SerDes::serialize(*method));
    map["methods"] = std::move(list);
    map["type"] = PluginTypes::value(type);
    return map;
}

void WorkflowPlugin::readCommon(const Value& map, WorkflowPlugin& plugin)
{
    // Without an "id" key the GUID made by the constructor stays, so the plugin still has an id of
    // its own.
    if (auto id = checkString(field(map, "id")))
        plugin._id = std::move(*id);
    plugin._name = checkString(field(map, "name"));
    plugin.description = checkString(field(map, "description"));
}

WorkflowPluginPtr WorkflowPlugin::fromJson(const Value& map)
{
    auto plugin = std::make_shared<WorkflowPlugin>();
    readCommon(map, *plugin);
    // A missing type means "webapi"; a text that is neither known value makes fromValue throw, and
    // the whole read fails.
    plugin->type = PluginTypes::fromValue(checkString(field(map, "type"), "webapi").value());
    plugin->methods = parseMapList<PluginMethod>(field(map, "methods"), deserializeAs<PluginMethod>);
    return plugin;
}

void WorkflowPlugin::addMethod(PluginMethodPtr method)
{
    for (auto& existing : methods) {
        // Names are compared as optionals, so two methods without a name also match and the second
        // replaces the first.
        if (existing->sameMethod(*method)) {
            existing = std::move(method);
            return;
        }
    }
    methods.push_back(std::move(method));
}

PluginMethodPtr WorkflowPlugin::getMethodWithId(const std::string& id) const
{
    for (const auto& method : methods) {
        if (method->id() == id)
            return method;
    }
    return nullptr;
}

void WorkflowPlugin::buildMethodRelationship()
{
    for (const auto& method : methods)
        method->pluginId = id();
}

QCoro::Task<bool> WorkflowPlugin::validate()
{
    const auto shownName = name();
    if (!shownName || shownName->empty())
        throw Failure("插件名称必须填写");
    for (const auto& method : methods)
        co_await method->validate();
    co_return true;
}

QCoro::Task<bool> WorkflowPlugin::save()
{
    const std::string folderName = id();
    if (!isSafeFolderName(folderName))
        throw Failure("插件 id 不能用作文件夹名称: " + folderName);
    const std::string folder = joinPath(WorkflowPluginManager::pluginDirectory(), folderName);
    // mkpath also succeeds when the folder is already there, so saving again is no error.
    if (!QDir().mkpath(QString::fromStdString(folder)))
        throw Failure("无法创建目录: " + folder);
    // The text is complete before the file is touched, so a failure while building it leaves an
    // earlier plugin.json as it was.
    const std::string text = toJson().dump();
    writeTextFileAtomically(joinPath(folder, kFileName), text);
    co_return true;
}

QCoro::Task<bool> WorkflowPlugin::removeFile()
{
    try {
        if (!isSafeFolderName(_id))
            co_return false;
        const QString folder = QString::fromStdString(joinPath(WorkflowPluginManager::pluginDirectory(), _id));
        const QString file = QDir(folder).filePath(QString::fromLatin1(kFileName));
        // plugin.json goes first: if deleting the folder then fails halfway, the loader finds no
        // plugin file there and skips the rest.
        if (QFile::exists(file) && !QFile::remove(file))
            co_return false;
        QDir dir(folder);
        // A plugin that was never saved has no folder, and the result is still true.
        if (dir.exists() && !dir.removeRecursively())
            co_return false;
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace tarnis
