#pragma once

#include <cstdint>
#include <memory>

namespace tarnis {

class WorkflowElement;
class WorkflowNode;

enum class NodeChangeEventType {
    beforePropertyRemove,
    propertyAdded,
    propertyRemoved,
    executionStateChanged,
    uiChanged,
};

namespace NodeChangeEventTypes {

// The member's position.
int code(NodeChangeEventType type);
const char* description(NodeChangeEventType type);

} // namespace NodeChangeEventTypes

// A change of a node, delivered to its listeners after the sending code has returned.
struct NodeChangeEvent {
    // Alive for the whole delivery of the event.
    WorkflowNode* node = nullptr;
    NodeChangeEventType type = NodeChangeEventType::uiChanged;
    // The slot that was added or is about to be removed; null for other events.
    std::shared_ptr<WorkflowElement> property;
};

} // namespace tarnis
