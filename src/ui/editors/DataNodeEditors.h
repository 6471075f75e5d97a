#pragma once

#include "editors/WorkflowNodeEditor.h"

namespace tarnis {

class LLMModelConfig;
class WorkflowTask;

// The screens the editors open, which live a layer above them; the task editor fills these in.
struct EditorScreens {
    // The task variables screen in selection mode: the chosen variable, or null.
    static inline std::function<QCoro::Task<std::shared_ptr<WorkflowParam>>(std::shared_ptr<WorkflowTask>)> chooseVariable;
    // The language-model configuration screen in selection mode, starting on a configuration: the one chosen, or null.
    static inline std::function<QCoro::Task<std::shared_ptr<LLMModelConfig>>(std::optional<std::string>)> chooseLlmConfig;
};

class WorkflowNodeEditorTable final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

class WorkflowNodeEditorVar final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

class WorkflowNodeEditorInput final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

class WorkflowNodeEditorLLM final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

} // namespace tarnis
