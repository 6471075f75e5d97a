/*
 * Draws a parameter tree as a flat column of rows that is thrown away and built afresh after each
 * click. A click on a row, its arrow or its radio changes the selected path, the set of expanded
 * paths or both, then calls `_rebuild`, which walks down from the root and reads that state back.
 * `choose` waits for the dialog to close and turns the selected path into one relative to the
 * root.
 */
#include "controls/ParamSelectorDialog.h"

#include "controls/DialogFrame.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/Theme.h"
#include "workflow/param/WorkflowParam.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// A row that reports clicks on its free area (not on the radio or the expand button).
class EntryRow final : public QFrame {
public:
    std::function<void()> onClick;

protected:
    // A click on the name counts too, as a plain QLabel passes mouse events on to its parent; the
    // radio and the expand button keep theirs.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
    }
};

} // namespace

ParamSelectorDialog::ParamSelectorDialog(QWidget* context, std::shared_ptr<WorkflowParam> root)
    : _root(std::move(root))
    , _dialog(new DialogFrame(context, QStringLiteral("选择参数")))
    , _tree(nullptr)
    , _rows(nullptr)
{
    auto* scroll = new QScrollArea(_dialog);
    scroll->setWidgetResizable(true);
    scroll->setMinimumSize(380, 300);
    scroll->setMaximumHeight(460);
    _tree = new QWidget(scroll);
    _rows = new QVBoxLayout(_tree);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    scroll->setWidget(_tree);
    _dialog->body()->addWidget(scroll);
    _dialog->addButton(QStringLiteral("取消"), DialogFrame::cancelled);
    _confirm = _dialog->addButton(QStringLiteral("确定"), 1, true);
    _rebuild();
}

QCoro::Task<std::optional<QString>> ParamSelectorDialog::choose()
{
    // Takes ownership of this object, so it must have been created with `new`, and it is gone once
    // the coroutine ends, whichever way it returns.
    std::unique_ptr<ParamSelectorDialog> self(this);
    const int code = co_await _dialog->run();
    if (code != 1 || !_selected)
        co_return std::nullopt;
    // Relative to the root: drop the root's own name.
    const qsizetype dot = _selected->indexOf(QLatin1Char('.'));
    // "root.a.b" gives "a.b"; "root" has no dot and gives an empty string, which differs from the
    // nullopt of a cancelled dialog.
    co_return dot < 0 ? QString() : _selected->mid(dot + 1);
}

void ParamSelectorDialog::clickEntry(const QString& path)
{
    _selected = path;
    // A second click on the same row keeps it selected and folds it again. The path of an entry
    // without children gets into the set as well, where `_addEntry` ignores it.
    clickExpand(path);
}

void ParamSelectorDialog::clickExpand(const QString& path)
{
    if (_expanded.count(path))
        _expanded.erase(path);
    else
        _expanded.insert(path);
    _rebuild();
}

void ParamSelectorDialog::chooseRadio(const QString& path)
{
    _selected = path;
    // Every proper ancestor below the root: root.a for root.a.b.
    const QStringList parts = path.split(QLatin1Char('.'));
    QString ancestor = parts.value(0);
    // Stops before the last part, so the chosen entry's own expansion stays as it was; for "root"
    // or "root.a" the loop adds nothing.
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        ancestor += QLatin1Char('.') + parts[i];
        _expanded.insert(ancestor);
    }
    _rebuild();
}

void ParamSelectorDialog::_rebuild()
{
    clearLayout(_rows);
    if (_root)
        _addEntry(_root, QString::fromStdString(_root->name), 0);
    _rows->addStretch(1);
    _confirm->setEnabled(_selected.has_value());
}

// Adds the row of `param` and then, if it is expanded, those of its children, depth first. Folding
// a parent leaves the paths below it in `_expanded`, so they reappear open when it is unfolded.
// Siblings with the same name share a path and are selected and expanded together.
void ParamSelectorDialog::_addEntry(const std::shared_ptr<WorkflowParam>& param, const QString& path, int depth)
{
    const bool hasChildren = !param->subParams().empty();
    const bool expanded = _expanded.count(path) != 0;
    auto* row = new EntryRow;
    row->setObjectName(QStringLiteral("entry:") + path);
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(34);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8 + depth * 22, 0, 8, 0);
    layout->setSpacing(6);
    auto* radio = new QRadioButton(row);
    // Qt's exclusivity works among siblings, but each radio sits alone in its row. The single
    // choice comes from comparing with `_selected` on each rebuild, which also checks a radio
    // again when the user clicks it off.
    radio->setAutoExclusive(false);
    radio->setChecked(_selected == path);
    layout->addWidget(radio);
    layout->addWidget(new QLabel(QString::fromStdString(param->name), row), 1);
    if (hasChildren) {
        auto* expand = new QToolButton(row);
        expand->setObjectName("expand");
        expand->setProperty("iconButton", true);
        expand->setIcon(makeIcon(expanded ? IconKind::collapse : IconKind::dropDown, theme::subtleText()));
        expand->setToolTip(expanded ? QStringLiteral("收起") : QStringLiteral("展开"));
        QObject::connect(expand, &QToolButton::clicked, row, [this, path] { clickExpand(path); });
        layout->addWidget(expand);
    }
    QObject::connect(radio, &QRadioButton::clicked, row, [this, path] { chooseRadio(path); });
    row->onClick = [this, path] { clickEntry(path); };
    _rows->addWidget(row);
    if (hasChildren && expanded) {
        for (const auto& sub : param->subParams())
            _addEntry(sub, path + QLatin1Char('.') + QString::fromStdString(sub->name), depth + 1);
    }
}

} // namespace tarnis
