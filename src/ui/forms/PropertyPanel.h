#pragma once

#include "controls/LayoutPieces.h"

#include <memory>
#include <string>

class QVBoxLayout;

namespace tarnis {

class TaskEditorLogic;
class WorkflowNodeEditor;

// The task editor's property panel: the selected node's name (renamed in place) and its editor. Renaming goes
// through the canvas, so that it can be undone: the panel asks for it.
class PropertyPanel final : public RoundedContainer {
    Q_OBJECT
public:
    PropertyPanel(TaskEditorLogic& logic, QWidget* parent);
    ~PropertyPanel() override;

    WorkflowNodeEditor* editor() const { return _editor.get(); }
    // Shows the selected node when the panel is wanted, or hides the panel. While the user types in the panel,
    // the node's editor is left as it is.
    void refresh();
    // Drops the node's editor, e.g. before the canvas model it edits goes.
    void dropEditor();

Q_SIGNALS:
    void renameRequested(const std::string& nodeId, const std::string& name);
    // The node's editor changed the node: the screen may show more of it.
    void nodeEdited();

private:
    TaskEditorLogic& _logic;
    QVBoxLayout* _column;
    std::unique_ptr<WorkflowNodeEditor> _editor;
    std::string _editorNodeId;
    bool _editingName = false;
};

} // namespace tarnis
