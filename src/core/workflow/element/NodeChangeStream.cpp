#include "workflow/element/NodeChangeStream.h"

#include "workflow/element/WorkflowNode.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace tarnis {

NodeChangeSubscription::NodeChangeSubscription(std::weak_ptr<NodeChangeStream> stream, std::uint64_t id)
    : _stream(std::move(stream))
    , _id(id)
{
}

void NodeChangeSubscription::cancel()
{
    if (auto stream = _stream.lock())
        stream->_cancel(_id);
    _stream.reset();
}

bool NodeChangeSubscription::isActive() const
{
    auto stream = _stream.lock();
    return stream && stream->_isActive(_id);
}

NodeChangeStream::NodeChangeStream(WorkflowNode* node)
    : _node(node)
{
}

NodeChangeSubscription NodeChangeStream::listen(const void* owner, Listener listener)
{
    const std::uint64_t id = _nextId++;
    _listeners.push_back(std::make_shared<Entry>(Entry {id, owner, std::move(listener)}));
    return NodeChangeSubscription(weak_from_this(), id);
}

bool NodeChangeStream::isListenedBy(const void* owner) const
{
    return std::any_of(
        _listeners.begin(), _listeners.end(), [owner](const auto& entry) { return entry->owner == owner; });
}

void NodeChangeStream::send(NodeChangeEventType type, std::shared_ptr<WorkflowElement> property)
{
    if (_listeners.empty())
        return;
    // Listeners read a node's run state as it is when the batch arrives, so a state change queued twice in a row
    // says nothing more than once: a run of compute nodes would otherwise queue two per execution.
    if (type == NodeChangeEventType::executionStateChanged && !property && !_pending.empty()) {
        const Pending& last = _pending.back();
        if (last.type == type && !last.property && last.listenerLimit == _nextId)
            return;
    }
    _pending.push_back({type, std::move(property), _nextId});
    if (_posted)
        return;
    auto* app = QCoreApplication::instance();
    if (!app) {
        // Without an event loop nothing could ever be delivered.
        _pending.clear();
        return;
    }
    _posted = true;
    QMetaObject::invokeMethod(
        app,
        [weak = weak_from_this()] {
            if (auto stream = weak.lock())
                stream->_deliver();
        },
        Qt::QueuedConnection);
}

void NodeChangeStream::_cancel(std::uint64_t id)
{
    auto it = std::find_if(_listeners.begin(), _listeners.end(), [id](const auto& entry) { return entry->id == id; });
    if (it == _listeners.end())
        return;
    (*it)->active = false;
    _listeners.erase(it);
}

bool NodeChangeStream::_isActive(std::uint64_t id) const
{
    return std::any_of(_listeners.begin(), _listeners.end(), [id](const auto& entry) { return entry->id == id; });
}

void NodeChangeStream::_deliver()
{
    if (_inDelivery) {
        // A listener spun a nested event loop: deliver later so that this batch finishes first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (auto stream = weak.lock())
                    stream->_deliver();
            },
            Qt::QueuedConnection);
        return;
    }
    _posted = false;
    _inDelivery = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset {_inDelivery};
    // Keep this stream and its node alive while listeners run: one of them may drop the node.
    const auto self = shared_from_this();
    const auto node = _node->weak_from_this().lock();
    std::vector<Pending> batch;
    batch.swap(_delivering);
    batch.swap(_pending); // events sent by listeners from here on form the next batch
    const auto listeners = _listeners;
    NodeChangeEvent event;
    event.node = _node;
    for (auto& pending : batch) {
        event.type = pending.type;
        event.property = std::move(pending.property);
        for (const auto& entry : listeners) {
            if (entry->active && entry->id < pending.listenerLimit)
                entry->callback(event);
        }
    }
    batch.clear();
    _delivering.swap(batch); // keep the capacity for the next batch
}

} // namespace tarnis
