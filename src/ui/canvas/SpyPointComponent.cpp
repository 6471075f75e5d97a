/*
 * Takes no mouse button or hover, so these events reach items beneath it.
 */
#include "canvas/SpyPointComponent.h"

namespace tarnis {

SpyPointComponent::SpyPointComponent(DiagramComponentPtr component)
    : ComponentItem(std::move(component))
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

} // namespace tarnis
