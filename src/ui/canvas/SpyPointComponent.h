#pragma once

#include "canvas/ComponentItem.h"

namespace tarnis {

// The loose end of a link being drawn: invisible, and transparent to the pointer.
class SpyPointComponent : public ComponentItem {
public:
    explicit SpyPointComponent(DiagramComponentPtr component);
    int type() const override { return kSpyItem; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

} // namespace tarnis
