#pragma once

#include "controls/Icons.h"

#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace tarnis {

// Small pieces the node editors share.
// A grey column title, optionally of a fixed width.
QLabel* editorColumnTitle(const QString& text, int width = -1);
// A flat accent text button with an icon ("添加表达式", "新增", ...).
QPushButton* editorTextButton(const QString& text, IconKind icon);
// A row of radio buttons; `onChosen` gets the index of the one chosen.
QWidget* editorRadioRow(const QStringList& labels, int checked, std::function<void(int)> onChosen);

} // namespace tarnis
