#pragma once

#include "common/Listeners.h"
#include "common/OrderedIdMap.h"
#include "diagram/DiagramComponent.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

namespace tarnis {

// What changed in the model's set of components and links; moves, resizes and new link points are told by each
// component and link on its own.
struct DiagramChange {
    enum class Kind {
        componentAdded, // also when a component replaced one with the same id
        componentRemoved,
        linkAdded,
        linkRemoved,
        orderChanged, // the zOrder of the component and of its descendants
        reset, // everything may have changed: emptied or loaded
    };
    Kind kind = Kind::reset;
    std::string id;
};

// A piece of the model kept aside: components with their descendants and every link that touches them, as they
// were. Putting it back restores exactly what was removed (undo, paste).
struct DiagramFragment {
    std::vector<DiagramComponentPtr> components; // each before its children
    std::vector<DiagramLinkPtr> links;
    // Where the piece sat when it was taken, so that putting it back gives the same document and the same order of
    // successors: the model's order of components and links, and the connection and child lists of the components
    // outside the piece that it touched.
    std::vector<std::string> componentOrder;
    std::vector<std::string> linkOrder;
    std::unordered_map<std::string, std::vector<DiagramConnection>> outsideConnections;
    std::unordered_map<std::string, std::vector<std::string>> outsideChildren;
    bool empty() const { return components.empty() && links.empty(); }
};

// The canvas model: components (nodes, ports, spy points) and the links between them. It is at the same time what
// the canvas paints and what the engine walks. Every change notifies the model's listeners; each component and link
// also notifies its own.
class DiagramModel final {
public:
    using DataDecoder = std::function<std::shared_ptr<BaseObject>(const Value&)>;

    DiagramModel() = default;
    DiagramModel(const DiagramModel&) = delete;
    DiagramModel& operator=(const DiagramModel&) = delete;

    Listeners<> changed;
    Listeners<const DiagramChange&> structureChanged;

    // The view's pan and scale, used to convert screen points and drags into canvas units.
    DiagramViewState viewState;

    std::string putComponent(DiagramComponentPtr component);
    // The component or link; throws a Failure naming the id when there is none (an error of the caller).
    DiagramComponent& componentById(const std::string& id) const;
    DiagramComponentPtr findComponent(const std::string& id) const { return _components.get(id); }
    bool hasComponent(const std::string& id) const { return _components.contains(id); }
    const OrderedIdMap<DiagramComponentPtr>& componentMap() const { return _components; }
    const OrderedIdMap<DiagramLinkPtr>& linkMap() const { return _links; }
    DiagramLink& linkById(const std::string& id) const;
    DiagramLinkPtr findLink(const std::string& id) const { return _links.get(id); }
    // The target of every link leaving one of `sourceIds`, each once, in the links' order. Run often (every step of
    // a run), so it reads an index by source instead of going through every link.
    std::vector<std::string> linkTargetsFrom(const std::vector<std::string>& sourceIds) const;
    // Changes whenever a component or link is added, removed or reordered: what caches of the graph's shape check.
    std::uint64_t revision() const { return _revision; }

    void deleteComponent(const std::string& id);
    void deleteWithDescendants(const std::string& id);
    void clearModel();

    std::string addLinkBetween(const std::string& sourceId, const std::string& targetId,
        const DiagramLinkStyle& style = DiagramLinkStyle::standard(),
        std::optional<MyLinkData> linkData = std::nullopt);
    void deleteLink(const std::string& id);

    void attachToParent(const std::string& childId, const std::string& parentId);
    std::int64_t raiseToTop(const std::string& id);
    std::int64_t raiseToTopWithDescendants(const std::string& id);

    void placeAt(const std::string& id, DiagramPoint point);
    void resize(const std::string& id, DiagramSize size);
    void shiftBy(const std::string& id, DiagramPoint delta);
    void shiftWithDescendants(const std::string& id, DiagramPoint delta);
    void repaintComponent(const std::string& id);
    void refreshLinkEnds(const std::string& componentId);

    void insertJoint(const std::string& linkId, DiagramPoint screenPoint, std::size_t index);
    void moveJoint(const std::string& linkId, DiagramPoint screenPoint, std::size_t index);
    void removeJoint(const std::string& linkId, std::size_t index);
    std::optional<std::size_t> jointInsertIndex(const std::string& linkId, DiagramPoint screenPoint) const;
    void revealJoints(const std::string& linkId);
    void concealAllJoints();

    // Copies of the components, their descendants and the links touching any of them.
    DiagramFragment captureWithDescendants(const std::vector<std::string>& rootIds) const;
    DiagramFragment captureLinks(const std::vector<std::string>& linkIds) const;
    // Puts copies of the fragment's components and links back and re-joins them to the components outside it.
    void restoreFragment(const DiagramFragment& fragment);
    // Removes what the fragment holds: its links, then its components with their descendants.
    void removeFragment(const DiagramFragment& fragment);
    // Moves a component and its descendants by a distance in canvas units, whatever the view's scale.
    void translateWithDescendants(const std::string& id, DiagramPoint canvasDelta);
    // Replaces a link's points (at least two) and re-attaches its ends.
    void setLinkPoints(const std::string& linkId, std::vector<DiagramPoint> points);

    // The document: {"components": [...], "links": [...]}.
    std::string toDocument() const;
    // Reads a document into the (empty) model; nothing is stored unless the whole document reads.
    void fromDocument(const std::string& text, const DataDecoder& decodeData);
    // The same with each component's data built as the registered class its type key names (SerDes).
    void fromDocument(const std::string& text);

    // Where a link end attaches to a component's rectangle when facing `target`.
    static DiagramPoint attachmentPoint(const DiagramComponent& component, DiagramPoint target);

private:
    void _fromDocument(const std::string& text, const DataDecoder& decodeData, bool readsRegisteredTypes);
    std::vector<std::string> _descendantsDepthFirst(const std::string& id) const;
    void _detachFromParent(DiagramComponent& child);
    DiagramPoint _toCanvas(DiagramPoint screenPoint) const;
    void _refreshEnds(DiagramLink& link);
    void _announce(DiagramChange::Kind kind, const std::string& id);

    void _notePlaces(DiagramFragment& fragment) const;
    void _putBackPlaces(const DiagramFragment& fragment);

    OrderedIdMap<DiagramComponentPtr> _components;
    OrderedIdMap<DiagramLinkPtr> _links;
    // Built on first use after any change to the links: (position in `_links`, target) by source.
    mutable std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::string>>> _linkTargets;
    mutable bool _linkTargetsValid = false;
    std::uint64_t _revision = 0;

    void _linksChanged()
    {
        _linkTargetsValid = false;
        ++_revision;
    }
};

} // namespace tarnis
