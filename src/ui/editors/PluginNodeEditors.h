#pragma once

#include "editors/WorkflowNodeEditor.h"

namespace tarnis {

class WorkflowNodeBrowser;

// The form of a browser node's method: address, element path, content type, time-out, value, click options.
class WorkflowNodeEditorBrowser final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;

private:
    QWidget* _pathRow(const std::shared_ptr<WorkflowNodeBrowser>& node, bool withType);
    SourceAction _browserSource(const std::shared_ptr<WorkflowParam>& param);
};

// Every input parameter of a web API plugin node, and its output tree.
class WorkflowNodeEditorPlugin final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

} // namespace tarnis
