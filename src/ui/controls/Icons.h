#pragma once

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace tarnis {

// Small line icons drawn in code, so that they take the theme's colours and stay sharp at any scale.
enum class IconKind {
    add,
    clear,
    more,
    dropDown,
    collapse,
    source,
    function,
    play,
    remove,
    edit,
    back,
    extension,
    chat,
    broadcast,
    addCard,
    flag,
    stop,
    globe,
    table,
    variable,
    branch,
    merge,
    text,
    calculator,
    person,
    regex,
    clock,
    error,
    refresh,
    search,
    fit,
    layout,
    bin,
    check,
    exit,
};

enum class WorkflowNodeType;

QIcon makeIcon(IconKind kind, const QColor& color, int size = 16);
// Draws the icon into `box` with `painter` (vector, sharp at any zoom of the canvas).
void paintIcon(QPainter& painter, IconKind kind, const QColor& color, const QRectF& box);
// The icon of a node kind, on cards and in the node-type menu; answered by the kinds' ui table
// (editors/WorkflowNodeEditorFactory.cpp).
IconKind nodeTypeIcon(WorkflowNodeType type);

} // namespace tarnis
