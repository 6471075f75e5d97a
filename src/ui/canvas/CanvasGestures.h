#pragma once

#include "diagram/DiagramTypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnis {

class DiagramModel;
class MyPolicySet;

// What a pointer gesture on the canvas is in the middle of: a link being drawn from a port (its loose end, a spy
// point, follows the pointer), the link chosen for its options, the focal point of a node drag, the joint being
// dragged. Points named "screen" are in view pixels. Edits that must be undoable are handed back to the view, which
// pushes them as commands; what changes live under the pointer (a dragged node or joint) is changed here.
class CanvasGestures final {
public:
    explicit CanvasGestures(MyPolicySet& policy)
        : _policy(policy)
    {
    }

    // Forgets everything: another diagram was loaded.
    void reset();

    // A tap on a component: starts drawing a link from a port or selects a node; while drawing, ends the drawing and
    // gives the two ports to join when the tapped one may take the link.
    std::optional<std::pair<std::string, std::string>> componentTap(const std::string& id);
    void cancelPortSpying();
    // While a link is being drawn its loose end follows the pointer.
    void pointerHover(DiagramPoint screen);
    // A tap on the empty canvas ends drawing and the link selection.
    void canvasTap();
    // Where the tap-up on the empty canvas places the waiting node, in canvas units; none when no node waits.
    std::optional<DiagramPoint> canvasTapUp(DiagramPoint screen) const;
    void componentDragStart(DiagramPoint screenInComponent);
    void componentDragUpdate(const std::string& id, DiagramPoint screenInComponent);

    void linkTapUp(const std::string& linkId, DiagramPoint screen);
    void linkDragStart(const std::string& linkId, DiagramPoint screen);
    void linkDragUpdate(const std::string& linkId, DiagramPoint screen);
    void jointDragUpdate(std::size_t index, const std::string& linkId, DiagramPoint screen);
    // The link's points without the joint a long press removes; none when the link is gone or has no such joint.
    std::optional<std::vector<DiagramPoint>> jointLongPress(std::size_t index, const std::string& linkId);
    void clearSelectedLink() { selectedLinkId.reset(); }

    DiagramPoint toCanvas(DiagramPoint screen) const;

    bool spying = false;
    std::optional<std::string> spyComponentId;
    DiagramPoint lastFocalPoint;
    std::optional<std::string> selectedLinkId;
    DiagramPoint linkOptionPosition; // canvas units
    std::optional<std::size_t> jointIndex;

private:
    DiagramModel& _model() const;

    MyPolicySet& _policy;
};

} // namespace tarnis
