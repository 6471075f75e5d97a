/*
 * Holds the editing state of one web API method and carries out its edits, trial calls and saving.
 * Setters write straight into a working copy, or into parameter objects belonging to it, and then
 * emit one of two signals, depending on whether the form must be redrawn. A trial runs on a
 * further duplicate and touches the working copy only when a response has arrived. Saving compares
 * the working copy with a baseline and copies it into the real method only if there is something
 * to write.
 */
#include "forms/WebapiMethodEditorLogic.h"

#include "common/Failure.h"
#include "plugin/PluginExecutorFactory.h"

#include <QPointer>

namespace tarnis {

// The initialisers duplicate _method, not the method argument, which has been moved from by then;
// this relies on _method being declared first. Two separate duplicates are needed: with a shared
// one, each edit would change the baseline too and hasChanges() would see no difference.
WebapiMethodEditorLogic::WebapiMethodEditorLogic(
    WebapiMethodPtr method, WebapiPluginPtr plugin, bool isNew, QObject* parent)
    : QObject(parent)
    , _method(std::move(method))
    , _plugin(std::move(plugin))
    , _tmpMethod(std::dynamic_pointer_cast<WebapiMethod>(_method->duplicate()))
    , _baseline(std::dynamic_pointer_cast<WebapiMethod>(_method->duplicate()))
    , _isNew(isNew)
{
}

void WebapiMethodEditorLogic::setName(const std::string& name)
{
    _tmpMethod->name = name;
    Q_EMIT fieldEdited();
}

void WebapiMethodEditorLogic::setDescription(const std::string& description)
{
    _tmpMethod->description = description;
    Q_EMIT fieldEdited();
}

void WebapiMethodEditorLogic::setPath(const std::string& path)
{
    _tmpMethod->url = path;
    Q_EMIT fieldEdited();
}

void WebapiMethodEditorLogic::setRequestMethod(ApiRequestMethod method)
{
    _tmpMethod->requestMethod = method;
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::setContentType(HttpRequestContentType type)
{
    _tmpMethod->contentType = type;
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::addInputParam()
{
    _tmpMethod->newInputParam();
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::removeInputParam(const WorkflowParamPtr& param)
{
    _tmpMethod->removeInputParam(*param);
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::setLocation(const WebapiMethodParamPtr& param, WebParamLocation location)
{
    param->location = location;
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::setMust(const WebapiMethodParamPtr& param, bool must)
{
    param->must = must;
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::setSecret(const WebapiMethodParamPtr& param, bool secret)
{
    param->secret = secret;
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::setDataType(const WorkflowParamPtr& param, DataType type)
{
    // The new type is set first; sub-parameters survive when it can hold them too.
    param->valueType = type;
    if (!DataTypes::canHoldSubParams(type))
        param->clearSubParams();
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::setOpen(const WorkflowParamPtr& param, bool open)
{
    param->open = open;
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::setParamName(const WorkflowParamPtr& param, const std::string& name)
{
    param->name = name;
    Q_EMIT fieldEdited();
}

void WebapiMethodEditorLogic::setParamDescription(const WorkflowParamPtr& param, const std::string& description)
{
    param->description = description;
    Q_EMIT fieldEdited();
}

void WebapiMethodEditorLogic::setDefaultValue(const WebapiMethodParamPtr& param, const std::string& value)
{
    // "" becomes an unset default, while "0" is stored as the text "0".
    param->defaultValue = value.empty() ? std::nullopt : std::optional<std::string>(value);
    Q_EMIT fieldEdited();
}

void WebapiMethodEditorLogic::addOutputParam()
{
    _tmpMethod->newOutputParam();
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::addOutputSubParam(const WorkflowParamPtr& param)
{
    param->newSubParam();
    // The form draws children only below an expanded parameter, so without this the new one would
    // stay hidden.
    param->expanded = true;
    Q_EMIT changed();
}

// A null parent stands for the output root, which is how the form passes top-level rows.
void WebapiMethodEditorLogic::removeOutputParam(const WorkflowParamPtr& param, const WorkflowParamPtr& parent)
{
    (parent ? parent : _tmpMethod->outputParam)->removeSubParam(*param);
    Q_EMIT changed();
}

void WebapiMethodEditorLogic::toggleExpanded(const WorkflowParamPtr& param)
{
    param->expanded = !param->expanded;
    Q_EMIT changed();
}

WebapiMethodPtr WebapiMethodEditorLogic::prepareTrial() const
{
    auto trial = std::dynamic_pointer_cast<WebapiMethod>(_tmpMethod->duplicate());
    // Resolving is done on the duplicate, so preparing a trial does not alter the working copy
    // that hasChanges() compares.
    trial->resolveInputParam();
    return trial;
}

QCoro::Task<> WebapiMethodEditorLogic::runTrial(WebapiMethodPtr trial)
{
    // The call may outlive the screen (the busy indicator gives up after 30 s): keep what it writes alive, and
    // signal only while the controller still exists.
    QPointer<WebapiMethodEditorLogic> self(this);
    WebapiPluginPtr plugin = _plugin;
    // Both locals live in the coroutine frame; after the await no member may be read unless self
    // is still set.
    WebapiMethodPtr target = _tmpMethod;
    auto executor = PluginExecutorFactory::createExecutor(plugin->type);
    std::vector<WorkflowParamPtr> params = trial->inputs();
    const PluginCallResult result = co_await executor->execute(trial, std::move(params), plugin);
    // The result is a variant, and get_if gives null when it holds something other than a Value.
    // The throw comes before the outputs are touched.
    const Value* response = std::get_if<Value>(&result);
    if (!response)
        throw Failure("调用没有返回数据");
    target->constructOutputParams(*response);
    if (self)
        Q_EMIT changed();
}

// No flag records edits; the two copies are compared on each call. A new method counts as changed
// until save() clears _isNew.
bool WebapiMethodEditorLogic::hasChanges() const
{
    return _isNew || !_baseline->isSameValue(*_tmpMethod);
}

QCoro::Task<bool> WebapiMethodEditorLogic::save()
{
    if (!hasChanges())
        co_return false;
    // The local copy keeps the plugin alive while its save is suspended, even if the controller
    // goes away meanwhile.
    WebapiPluginPtr plugin = _plugin;
    _tmpMethod->copyTo(*_method);
    _method->incVersionCode();
    _isNew = false;
    _baseline = std::dynamic_pointer_cast<WebapiMethod>(_tmpMethod->duplicate());
    co_await plugin->save();
    co_return true;
}

} // namespace tarnis
