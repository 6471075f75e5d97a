#pragma once

#include "workflow/types/NodeChangeEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnis {

class NodeChangeStream;

// A listener's registration on a node's change stream. Dropping the handle keeps the listener; `cancel` ends it.
class NodeChangeSubscription final {
public:
    NodeChangeSubscription() = default;
    NodeChangeSubscription(std::weak_ptr<NodeChangeStream> stream, std::uint64_t id);

    void cancel();
    bool isActive() const;

private:
    std::weak_ptr<NodeChangeStream> _stream;
    std::uint64_t _id = 0;
};

// The broadcast stream of one node's change events. Events are queued on the Qt event loop and delivered in the
// order they were sent, each to the listeners that were subscribed when it was sent and still are; a listener never
// runs inside `send`. Events sent while nobody listens are dropped at once. Events queued for one node go out in one
// batch; the batch is dropped when the node goes away first.
class NodeChangeStream final : public std::enable_shared_from_this<NodeChangeStream> {
public:
    using Listener = std::function<void(const NodeChangeEvent&)>;

    explicit NodeChangeStream(WorkflowNode* node);
    NodeChangeStream(const NodeChangeStream&) = delete;
    NodeChangeStream& operator=(const NodeChangeStream&) = delete;

    bool hasListeners() const { return !_listeners.empty(); }
    // `owner` names who listens, so that an owner can tell whether it already does.
    NodeChangeSubscription listen(const void* owner, Listener listener);
    bool isListenedBy(const void* owner) const;
    void send(NodeChangeEventType type, std::shared_ptr<WorkflowElement> property);

private:
    friend class NodeChangeSubscription;

    struct Entry {
        std::uint64_t id;
        const void* owner;
        Listener callback;
        bool active = true;
    };
    struct Pending {
        NodeChangeEventType type;
        std::shared_ptr<WorkflowElement> property;
        std::uint64_t listenerLimit; // listeners with a smaller id were subscribed when it was sent
    };

    void _cancel(std::uint64_t id);
    bool _isActive(std::uint64_t id) const;
    void _deliver();

    WorkflowNode* _node;
    std::vector<std::shared_ptr<Entry>> _listeners;
    std::vector<Pending> _pending;
    std::vector<Pending> _delivering;
    std::uint64_t _nextId = 1;
    bool _posted = false;
    bool _inDelivery = false;
};

} // namespace tarnis
