#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tarnis {

class WorkflowNode;
enum class WorkflowNodeType;

// A labelled row of 40 under a card's header (the condition's branches); the text is elided to one line.
struct NodeCardRow {
    QString label;
    std::optional<QString> text;
};

// What a node's card shows of its kind under and in its header.
struct NodeCardFace {
    QString text; // up to two lines under the header
    std::vector<NodeCardRow> rows;
    bool outdated = false; // the plugin method changed since the node took it: the header offers an update
    QString missing; // what the node lacks before it can run, in words; empty when its settings are complete
};

// Answered by the kind's row in the kinds' ui table (editors/WorkflowNodeEditorFactory.cpp); an empty face for a
// kind that shows nothing but its header.
NodeCardFace nodeCardFace(const WorkflowNode& node);
// Whether the kind's cards have the "更多操作" menu; from the same table.
bool nodeCardMenu(WorkflowNodeType type);

} // namespace tarnis
