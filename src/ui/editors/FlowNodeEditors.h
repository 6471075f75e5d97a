#pragma once

#include "editors/WorkflowNodeEditor.h"

namespace tarnis {

class ComparisonExpression;
class NodeSlot;

// Branches of a condition node: per branch its comparisons, the logical operator joining them, and a readable
// summary of the whole branch.
class WorkflowNodeEditorCondition final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
    // "上游.价格 大于 100 且 ..." for a branch; empty without comparisons.
    QString summaryOf(const NodeSlot& slot) const;

private:
    QWidget* _branchCard(const std::shared_ptr<NodeSlot>& slot, int index);
    QWidget* _comparisonRow(const std::shared_ptr<NodeSlot>& slot, const std::shared_ptr<ComparisonExpression>& comparison);
    QCoro::Task<> _chooseOperand(std::shared_ptr<ComparisonExpression> comparison, bool left, QPoint position);
};

class WorkflowNodeEditorWaiting final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

class WorkflowNodeEditorOperation final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

// Pattern, source, template and output of a regex node; while the user types, whether the pattern compiles and
// what it extracts from a sample text.
class WorkflowNodeEditorRegex final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
    // The check line for a pattern and sample: the run's own failure text, or what it extracts.
    QString checkText(const QString& pattern, const QString& sample) const;
};

class WorkflowNodeEditorStrConcat final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

class WorkflowNodeEditorObjectMerge final : public WorkflowNodeEditor {
public:
    using WorkflowNodeEditor::WorkflowNodeEditor;
    QWidget* buildEditor() override;
};

} // namespace tarnis
