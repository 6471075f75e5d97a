/*
 * Shows the selected node's name above its editor and builds both anew from the task editor's
 * logic on refresh(). The id of the node on show decides whether a refresh concerns the same node,
 * in which case a text box in use holds the rebuild back. The panel does not change the name
 * itself: a rename goes out as one signal, edits by the node's editor as another. Callbacks and
 * queued calls hold guarded pointers, since the panel may go before they run.
 */
#include "forms/PropertyPanel.h"

#include "controls/Icons.h"
#include "controls/InputBox.h"
#include "controls/Theme.h"
#include "editors/WorkflowNodeEditorFactory.h"
#include "forms/TaskEditorLogic.h"
#include "workflow/element/WorkflowNode.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tarnis {

PropertyPanel::PropertyPanel(TaskEditorLogic& logic, QWidget* parent)
    : RoundedContainer(parent, {}, true)
    , _logic(logic)
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 12, 16, 16);
    _column->setSpacing(theme::kSpacing);
    hide();
}

PropertyPanel::~PropertyPanel() = default;

// editor() returns null from here until the next rebuild.
void PropertyPanel::dropEditor()
{
    _editor.reset();
}

void PropertyPanel::refresh()
{
    auto node = _logic.isPropertyPanelVisible() ? _logic.selectedNode() : nullptr;
    // An unwanted panel and an empty selection end up here alike. Clearing the id and the flag
    // makes the next node start afresh, with no rename open.
    if (!node) {
        hide();
        _editor.reset();
        _editorNodeId.clear();
        _editingName = false;
        return;
    }
    // Typing in the panel redraws the screen on every key: the panel is rebuilt only when that would not take the
    // text box from under the user's fingers.
    QWidget* focus = QApplication::focusWidget();
    // Focus on a button does not count, as a rebuild interrupts no typing there.
    const bool typingInPanel = focus && isAncestorOf(focus)
        && (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus));
    if (node->id == _editorNodeId && typingInPanel && isVisible())
        return;
    // Going from node a to node b ends an open rename. With the same id, as after a click on the
    // pencil, it stays open.
    if (node->id != _editorNodeId && !_editorNodeId.empty())
        _editingName = false;
    _editorNodeId = node->id;

    clearLayout(_column);
    auto* header = new QHBoxLayout;
    if (_editingName) {
        auto* name = new InputBox({.value = QString::fromStdString(node->name), .bordered = true});
        name->setObjectName("nodeNameEditor");
        QPointer<PropertyPanel> self(this);
        // Held weakly, so the box does not keep a removed node alive; typing after that is
        // ignored.
        std::weak_ptr<WorkflowNode> weakNode = node;
        name->onChanged = [self, weakNode](const QString& text) {
            auto edited = weakNode.lock();
            if (!self || !edited)
                return;
            Q_EMIT self->renameRequested(edited->id, text.toStdString());
        };
        // Enter and a click outside may both end one rename: the flag lets the first through and
        // stops the second.
        auto done = [self] {
            if (!self || !self->_editingName)
                return;
            self->_editingName = false;
            // Queued, so that the name box is not replaced while its own callback is still
            // running.
            QMetaObject::invokeMethod(self, [self] {
                if (!self)
                    return;
                // The name box may still have the focus (Enter keeps it): the panel is rebuilt all the same.
                self->_editorNodeId.clear();
                self->refresh();
            }, Qt::QueuedConnection);
        };
        name->onCompleted = [done](const QString&) { done(); };
        name->onTapOutside = done;
        header->addWidget(name, 1);
        // Queued, because the box gets its place in the panel only further down.
        QMetaObject::invokeMethod(name, [name] { name->setFocus(); }, Qt::QueuedConnection);
    } else {
        auto* title = new ElidedLabel(QString::fromStdString(node->name));
        title->setObjectName("nodeName");
        QFont font = title->font();
        font.setPixelSize(18);
        font.setBold(true);
        title->setFont(font);
        header->addWidget(title);
        if (_logic.isNodeCanEdit()) {
            auto* pencil = new CircleIconButton(IconKind::edit, 26, theme::accentStrong(), QStringLiteral("修改名称"));
            pencil->setObjectName("renameNode");
            connect(pencil, &QAbstractButton::clicked, this, [this] {
                _editingName = true;
                refresh();
            });
            header->addWidget(pencil);
        }
        header->addStretch(1);
    }
    auto* close = new CircleIconButton(IconKind::clear, 26, theme::subtleText(), QStringLiteral("关闭"));
    close->setObjectName("closeProperties");
    connect(close, &QAbstractButton::clicked, this, [this] { _logic.setPropertyPanelWanted(false); });
    header->addWidget(close);
    _column->addLayout(header);
    _column->addWidget(new DividerWidget);

    QPointer<PropertyPanel> self(this);
    _editor = WorkflowNodeEditorFactory::getEditor(
        this, node,
        [self] {
            if (self)
                Q_EMIT self->nodeEdited();
        },
        _logic.workflowContext());
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the built widget, while the editor object stays with the
    // panel.
    scroll->setWidget(_editor->buildEditor());
    _column->addWidget(scroll, 1);
    show();
}

} // namespace tarnis
