#pragma once

#include "controls/SearchPopup.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

class QWidget;

namespace tarnis {

class WorkflowNode;
class WorkflowTask;
enum class WorkflowNodeType;

// How the task editor makes the node the user asks for: from the add menu's kind (a plugin, browser or table kind
// asks which method or table first) or from the palette's entry.
namespace NodeChoice {

// The palette's entries: every addable kind, every browser method, every method of every HTTP plugin, every table
// of the task.
std::vector<SearchEntry> paletteEntries(const WorkflowTask& task);

struct PaletteChoice {
    WorkflowNodeType type;
    // The node made for the entry; null for a plugin, browser or table kind that must be asked about first.
    std::shared_ptr<WorkflowNode> node;
};
// Throws a Failure when the entry's plugin method is gone meanwhile.
PaletteChoice fromPalette(const QVariant& chosen);

// A new node of the kind, after asking what a plugin, browser or table node is bound to; null when the user
// declined. Without any plugin or table it offers to make one first (the plugin or table screen).
QCoro::Task<std::shared_ptr<WorkflowNode>> choose(
    QWidget* context, std::shared_ptr<WorkflowTask> task, WorkflowNodeType type);

} // namespace NodeChoice

} // namespace tarnis
