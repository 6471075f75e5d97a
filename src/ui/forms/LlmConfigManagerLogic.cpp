/*
 * Keeps one configuration selected out of a shared list and turns each edit into a change of that
 * object followed by signals. The selected object is the one the list holds, so an edit is in the
 * list at once but is saved only by save or deleteSelected. Signals go out after the state has
 * changed, so a slot that reads selected() finds the new value.
 */
#include "forms/LlmConfigManagerLogic.h"

#include "llm/LLMDeveloper.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"

namespace tarnis {

LlmConfigManagerLogic::LlmConfigManagerLogic(
    LLMModelConfigs& configs, std::optional<std::string> selectedId, bool selecting, QObject* parent)
    : QObject(parent)
    , _configs(configs)
    , _selecting(selecting)
{
    if (selectedId)
        _selected = _configs.configWithId(*selectedId);
}

void LlmConfigManagerLogic::select(const std::string& id)
{
    _selected = _configs.configWithId(id);
    Q_EMIT selectionChanged();
}

void LlmConfigManagerLogic::addConfig()
{
    _selected = _configs.newConfig();
    Q_EMIT listChanged();
    Q_EMIT selectionChanged();
}

bool LlmConfigManagerLogic::deleteSelected()
{
    if (!_selected)
        return true;
    std::erase(_configs.configs, _selected);
    // The selection moves on before the signals, so slots do not meet the removed configuration;
    // null means the list ran empty. Both signals are sent after a failed save too, because the
    // list in memory has changed.
    _selected = _configs.configs.empty() ? nullptr : _configs.configs.front();
    const bool saved = _configs.save();
    Q_EMIT listChanged();
    Q_EMIT selectionChanged();
    return saved;
}

bool LlmConfigManagerLogic::save()
{
    return _configs.save();
}

void LlmConfigManagerLogic::setName(const std::string& name)
{
    if (!_selected)
        return;
    _selected->name = name;
    Q_EMIT configEdited();
    Q_EMIT listChanged();
}

void LlmConfigManagerLogic::setDeveloper(LLMDeveloper developer)
{
    if (!_selected)
        return;
    _selected->developer = developer;
    Q_EMIT configEdited();
    Q_EMIT developerChanged();
}

void LlmConfigManagerLogic::setApiKey(const std::string& key)
{
    if (!_selected)
        return;
    _selected->apiKey = key;
    Q_EMIT configEdited();
}

void LlmConfigManagerLogic::setBaseUrl(const std::string& url)
{
    if (!_selected)
        return;
    _selected->baseUrl = url;
    Q_EMIT configEdited();
}

} // namespace tarnis
