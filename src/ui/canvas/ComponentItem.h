#pragma once

#include "canvas/CanvasItemTypes.h"
#include "diagram/DiagramComponent.h"

#include <QGraphicsItem>

#include <functional>

namespace tarnis {

// One component of the model on the canvas. It holds no data of its own: it reads the component as it paints and
// follows the component's own notifications.
class ComponentItem : public QGraphicsItem {
public:
    explicit ComponentItem(DiagramComponentPtr component);
    ~ComponentItem() override;
    ComponentItem(const ComponentItem&) = delete;
    ComponentItem& operator=(const ComponentItem&) = delete;

    const DiagramComponentPtr& component() const { return _component; }
    const std::string& componentId() const { return _component->id; }
    // Takes position, size and stacking from the component.
    virtual void sync();

    QRectF boundingRect() const override;
    int type() const override { return kOtherComponentItem; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Called after sync when the component told of a change (the scene keeps badges in step).
    std::function<void(ComponentItem&)> onChanged;

protected:
    QSizeF size() const { return {_component->size.width, _component->size.height}; }

private:
    DiagramComponentPtr _component;
    QSizeF _shownSize;
    Listeners<>::Id _listener = 0;
};

} // namespace tarnis
