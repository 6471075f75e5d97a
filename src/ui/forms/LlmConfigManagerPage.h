#pragma once

#include "controls/PageStack.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QVBoxLayout;

namespace tarnis {

class LlmConfigManagerLogic;
class LLMModelConfig;
class LLMModelConfigs;

// The language-model configurations: name, developer, API key (masked) and address of the selected one.
class LlmConfigManagerPage final : public Page {
    Q_OBJECT
public:
    LlmConfigManagerPage(LLMModelConfigs& configs, std::optional<std::string> selectedId, bool selecting,
        QWidget* parent = nullptr);

    LlmConfigManagerLogic* logic() const { return _logic; }
    // Opens the screen over the window; in selection mode the configuration chosen, otherwise null.
    static QCoro::Task<std::shared_ptr<LLMModelConfig>> open(std::optional<std::string> selectedId, bool selecting);

    QCoro::Task<> deleteSelected();
    void confirm();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuild();
    void _rebuildConfigBar();
    // A transient notice with the reason the list could not be saved.
    void _reportSaveFailure();

    LlmConfigManagerLogic* _logic;
    QWidget* _titleBar;
    QWidget* _configBar;
    QHBoxLayout* _configRow;
    QWidget* _exitBar;
    QWidget* _body;
    QVBoxLayout* _fields;
};

} // namespace tarnis
