#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace tarnis {

class LLMModelConfig;
class LLMModelConfigs;
enum class LLMDeveloper;

// Controller of the language-model configuration screen: the list, the selected configuration and its fields,
// saving. The field setters edit the selected configuration; without one they do nothing.
class LlmConfigManagerLogic final : public QObject {
    Q_OBJECT
public:
    LlmConfigManagerLogic(LLMModelConfigs& configs, std::optional<std::string> selectedId, bool selecting,
        QObject* parent = nullptr);

    LLMModelConfigs& configs() const { return _configs; }
    bool selecting() const { return _selecting; }
    const std::shared_ptr<LLMModelConfig>& selected() const { return _selected; }
    void select(const std::string& id);
    void addConfig();
    // Removes the selected configuration and saves the list; the first remaining one is selected. False when the
    // save failed (the list's `lastProblem` says why).
    bool deleteSelected();
    bool save();

    void setName(const std::string& name);
    void setDeveloper(LLMDeveloper developer);
    void setApiKey(const std::string& key);
    void setBaseUrl(const std::string& url);

Q_SIGNALS:
    // Configurations were added or removed, or one was renamed: the names listed changed.
    void listChanged();
    // Another configuration (or none) is selected.
    void selectionChanged();
    // The selected configuration's developer changed, and with it the problem shown for it.
    void developerChanged();
    // A field of the selected configuration took a new value.
    void configEdited();

private:
    LLMModelConfigs& _configs;
    bool _selecting;
    std::shared_ptr<LLMModelConfig> _selected;
};

} // namespace tarnis
