#pragma once

#include "controls/Icons.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tarnis {

struct EmptyStateAction {
    QString text;
    std::function<void()> run;
};

// What a screen shows where its list or canvas is empty: an icon, what is missing, what to do about it, and the
// buttons that do it (the first drawn as the main one).
QWidget* makeEmptyState(IconKind icon, const QString& title, const QString& hint,
    std::vector<EmptyStateAction> actions, QWidget* parent);

} // namespace tarnis
