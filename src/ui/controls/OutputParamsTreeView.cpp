/*
 * Shows a parameter tree as a flat column of rows, with depth expressed by indentation and painted
 * lines. Whether a branch is open is stored in the parameters themselves, so a toggle flips that
 * flag and has all rows rebuilt. Rows are added depth first, each getting a list of flags from
 * which it draws its lines without knowing its neighbours.
 */
#include "controls/OutputParamsTreeView.h"

#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/Theme.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/types/DataType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

constexpr int kIndent = 18;
constexpr int kRowHeight = 26;

// One entry; paints the tree lines to its left. `lastFlags[i]` says whether the ancestor at depth i + 1 (or the
// entry itself, for the last flag) is the last child of its parent.
class TreeRow final : public QWidget {
public:
    // Needs one flag per level, so lastFlags must hold depth entries; _add() keeps to this by
    // adding one flag at each step down. The root has depth 0, no flags and no lines.
    TreeRow(int depth, std::vector<bool> lastFlags, QWidget* parent)
        : QWidget(parent)
        , _depth(depth)
        , _lastFlags(std::move(lastFlags))
    {
        setFixedHeight(kRowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_depth == 0)
            return;
        QPainter painter(this);
        painter.setPen(QPen(theme::border().darker(110), 1));
        const int mid = height() / 2;
        // Vertical lines of the ancestors that have siblings below.
        for (int level = 1; level < _depth; ++level) {
            // With depth 2 and flags {false, true}, the ancestor has siblings below, so a line
            // runs down the whole row at x = 8; the entry's own elbow then starts at x = 26.
            if (!_lastFlags[static_cast<std::size_t>(level - 1)]) {
                const int x = 8 + (level - 1) * kIndent;
                painter.drawLine(x, 0, x, height());
            }
        }
        const int x = 8 + (_depth - 1) * kIndent;
        const bool last = _lastFlags.back();
        // The elbow into this entry.
        painter.drawLine(x, 0, x, last ? mid : height());
        painter.drawLine(x, mid, x + kIndent - 6, mid);
    }

private:
    int _depth;
    std::vector<bool> _lastFlags;
};

} // namespace

OutputParamsTreeView::OutputParamsTreeView(std::shared_ptr<WorkflowParam> param, QWidget* parent)
    : QWidget(parent)
    , _param(std::move(param))
    , _rows(new QVBoxLayout(this))
{
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    refresh();
}

void OutputParamsTreeView::setParam(std::shared_ptr<WorkflowParam> param)
{
    _param = std::move(param);
    refresh();
}

int OutputParamsTreeView::entryCount() const
{
    // Each entry is one item in the layout, so sub-parameters of a collapsed entry are not
    // counted.
    return _rows->count();
}

void OutputParamsTreeView::refresh()
{
    clearLayout(_rows);
    if (_param)
        _add(_param, 0, {});
}

void OutputParamsTreeView::_add(const std::shared_ptr<WorkflowParam>& param, int depth, std::vector<bool> lastFlags)
{
    auto* row = new TreeRow(depth, lastFlags, this);
    auto* layout = new QHBoxLayout(row);
    // At depth 2 the content starts at 40, just right of the elbow, which ends at 38.
    layout->setContentsMargins(depth * kIndent + 4, 0, 4, 0);
    layout->setSpacing(4);
    const bool hasChildren = !param->subParams().empty();
    if (hasChildren) {
        auto* toggle = new QToolButton(row);
        toggle->setObjectName("toggle");
        toggle->setProperty("iconButton", true);
        toggle->setIcon(makeIcon(param->expanded ? IconKind::dropDown : IconKind::play, theme::subtleText(), 12));
        toggle->setToolTip(param->expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
        // Held weakly, so that a button does not keep a replaced parameter alive. The refresh() in
        // the handler also removes the button that was clicked, which relies on clearLayout()
        // deleting it later.
        std::weak_ptr<WorkflowParam> weak = param;
        connect(toggle, &QToolButton::clicked, this, [this, weak] {
            if (auto target = weak.lock()) {
                target->expanded = !target->expanded;
                refresh();
            }
        });
        layout->addWidget(toggle);
    } else {
        layout->addSpacing(4);
    }
    auto* name = new QLabel(QString::fromStdString(param->name), row);
    layout->addWidget(name);
    auto* type = new QLabel(QString::fromUtf8(DataTypes::label(param->valueType)), row);
    type->setProperty("role", "hint");
    layout->addWidget(type);
    layout->addStretch(1);
    _rows->addWidget(row);
    if (!hasChildren || !param->expanded)
        return;
    const auto& subs = param->subParams();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        // Each child gets its own copy of the flags, so that one sibling's flag does not leak into
        // the next.
        auto flags = lastFlags;
        flags.push_back(i + 1 == subs.size());
        _add(subs[i], depth + 1, std::move(flags));
    }
}

} // namespace tarnis
