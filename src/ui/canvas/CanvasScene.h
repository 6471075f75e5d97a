#pragma once

#include "diagram/DiagramModel.h"

#include <QGraphicsScene>

#include <string>
#include <unordered_map>

namespace tarnis {

class ComponentItem;
class LinkComponent;
class LinkLayer;
class NodeComponentBody;
class NodeResultComponent;

// The scene of a workflow: one item per component and per link of the model, created, moved, repainted and removed
// as the model tells, and a result badge under every node that has run.
class CanvasScene final : public QGraphicsScene {
    Q_OBJECT
public:
    explicit CanvasScene(DiagramModel& model, QObject* parent = nullptr);
    ~CanvasScene() override;

    DiagramModel& model() const { return _model; }
    ComponentItem* componentItem(const std::string& id) const;
    LinkComponent* linkItem(const std::string& id) const;
    NodeResultComponent* badgeOf(const std::string& nodeId) const;
    std::size_t badgeCount() const { return _badges.size(); }

    // Badges sit a fixed number of screen pixels under their nodes: the view tells the scene its scale.
    void setViewScale(double scale);
    // Builds every item afresh from the model.
    void rebuild();
    // A link item that the link layer stands in for changed.
    void hiddenLinkChanged(const LinkComponent& link);
    // Whether the link layer draws the links (far out) instead of their items.
    bool linksLayered() const;

private:
    void _onStructure(const DiagramChange& change);
    void _addComponent(const std::string& id);
    void _removeComponent(const std::string& id);
    void _addLink(const std::string& id);
    void _removeLink(const std::string& id);
    void _restack(const std::string& id);
    void _syncBadge(NodeComponentBody& item);
    void _dropBadge(const std::string& nodeId);
    void _clearItems();

    DiagramModel& _model;
    Listeners<const DiagramChange&>::Id _listener = 0;
    std::unordered_map<std::string, ComponentItem*> _components;
    std::unordered_map<std::string, LinkComponent*> _links;
    std::unordered_map<std::string, NodeResultComponent*> _badges;
    LinkLayer* _linkLayer = nullptr;
    double _scale = 1;
};

} // namespace tarnis
