#pragma once

#include "diagram/CustomPolicy.h"

#include <optional>
#include <string>

namespace tarnis {

// The designer's behaviours combined: the graph operations, and what each gesture on the canvas does. The canvas
// view turns pointer events into these calls; points named "screen" are in view pixels.
class MyPolicySet : public CustomPolicy {
public:
    explicit MyPolicySet(DiagramModel& model)
        : CustomPolicy(model)
    {
    }

    // Also ends drawing and forgets the selected link.
    void clearAll() override;

    // A tap on a component: completes or cancels a link being drawn, starts one from a port, selects a node.
    // Gives the id of the link it created, if any.
    std::optional<std::string> componentTap(const std::string& id);
    void cancelPortSpying();
    // While a link is being drawn its loose end follows the pointer.
    void pointerHover(DiagramPoint screen);
    // A tap on the empty canvas ends drawing and the link selection; its tap-up places a waiting node there and
    // gives the new node's id.
    void canvasTap();
    std::optional<std::string> canvasTapUp(DiagramPoint screen);
    // The right button drops a waiting node without placing it.
    void dropAddingNode();
    // Removes a component that is not a port, with its descendants; true when it did.
    bool componentLongPress(const std::string& id);
    void componentDragStart(DiagramPoint screenInComponent);
    void componentDragUpdate(const std::string& id, DiagramPoint screenInComponent);

    void linkTapUp(const std::string& linkId, DiagramPoint screen);
    void linkDragStart(const std::string& linkId, DiagramPoint screen);
    void linkDragUpdate(const std::string& linkId, DiagramPoint screen);
    void jointDragUpdate(std::size_t index, const std::string& linkId, DiagramPoint screen);
    void jointLongPress(std::size_t index, const std::string& linkId);
    void clearSelectedLink() { selectedLinkId.reset(); }
    // Deletes the selected link; true when there was one.
    bool deleteSelectedLink();

    bool spying = false;
    std::optional<std::string> spyComponentId;
    DiagramPoint lastFocalPoint;
    std::optional<std::string> selectedLinkId;
    DiagramPoint linkOptionPosition; // canvas units
    std::optional<std::size_t> jointIndex;

private:
    DiagramPoint _toCanvas(DiagramPoint screen) const;
};

} // namespace tarnis
