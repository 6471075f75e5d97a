#pragma once

#include <QColor>
#include <QIcon>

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
};

QIcon makeIcon(IconKind kind, const QColor& color, int size = 16);

} // namespace tarnis
