/*
 * Builds the property-panel form of a workflow node and lets the user bind an input parameter to
 * the output of an upstream node. Widgets write straight into the shared parameters; structural
 * edits then go through update(), which repaints the card and calls the owner's callback. Choosing
 * a source is a coroutine chain: a value box runs the action from sourceFor(), which fills
 * predecessorNames, awaits selectParam() and turns the chosen path into a node-output config. The
 * user may answer after the editor is gone, so the code that resumes tests a weak pointer to
 * _alive before touching members.
 */
#include "editors/WorkflowNodeEditor.h"

#include "controls/SearchPopup.h"

#include "editors/EditorPieces.h"

#include "controls/DropdownMenus.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/Icons.h"
#include "controls/OutputParamsTreeView.h"
#include "controls/ParamValueEditBox.h"
#include "controls/Theme.h"
#include "task/WorkflowContext.h"
#include "task/WorkflowTask.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfigDataset.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// The entries of one parameter: its own path, then its sub-parameters', each shown as the way to it from the node's
// name, with its type.
void addParamEntries(std::vector<SearchEntry>& entries, const WorkflowParam& param, const std::string& path,
    const QString& shown)
{
    // The path is what the popup hands back and the shown text is what the user reads; they differ
    // for arrays. For node "n1" with output "out" holding an array "rows" of objects with "id",
    // the entry's path is "n1.out.rows.[].id", while its text ends in "out › rows › id".
    entries.push_back({IconKind::source, shown, QString::fromUtf8(DataTypes::label(param.valueType)),
        QString::fromStdString(path)});
    // The "[]" step goes only before children: the array's own entry keeps the plain path, so the
    // whole array can be chosen as well as a field of its elements.
    const std::string prefix = DataTypes::isArray(param.valueType) ? path + ".[]" : path;
    for (const auto& child : param.subParams())
        addParamEntries(entries, *child, prefix + "." + child->name,
            shown + QStringLiteral(" › ") + QString::fromStdString(child->name));
}

} // namespace

// Keeps a raw pointer to the workflow context, which must outlive the editor; it may be null, and
// source selection then yields nothing.
WorkflowNodeEditor::WorkflowNodeEditor(
    QWidget* context, std::shared_ptr<WorkflowNode> node, ChangeCallback onChange, WorkflowContext* workflowContext)
    : _context(context)
    , _node(std::move(node))
    , _onChange(std::move(onChange))
    , _workflowContext(workflowContext)
{
}

// Releasing _alive, whose one strong reference is held here, is what tells a still open source
// menu that its answer must be dropped.
WorkflowNodeEditor::~WorkflowNodeEditor() = default;

void WorkflowNodeEditor::update()
{
    // The node's card says what the node does: it repaints with every edit.
    _node->notifyChangeEvent(NodeChangeEventType::uiChanged);
    // The callback is optional and runs last, so update() itself touches no member after the owner
    // has reacted.
    if (_onChange)
        _onChange();
}

QWidget* WorkflowNodeEditor::buildEditor()
{
    // Created without a parent, so it leaks unless the caller places it in a layout or deletes it.
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::kSpacing);

    auto* header = new QHBoxLayout;
    header->addWidget(new SectionTitle(QStringLiteral("输入")));
    header->addStretch(1);
    auto* add = new CircleIconButton(IconKind::add, 24, theme::accentStrong(), QStringLiteral("新增参数"));
    // The connection ends with the form widget, but the lambda holds a bare this, so the editor
    // object must stay alive as long as its widgets can be clicked.
    QObject::connect(add, &QAbstractButton::clicked, editor, [this] {
        _node->newInputParam();
        update();
    });
    header->addWidget(add);
    column->addLayout(header);

    auto* titles = new QHBoxLayout;
    titles->addWidget(editorColumnTitle(QStringLiteral("变量名"), 100));
    titles->addWidget(editorColumnTitle(QStringLiteral("变量值")), 1);
    column->addLayout(titles);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(400);
    // The list is rebuilt from the node on each call, not kept in step with it: a parameter added
    // by the button above shows up once the owner draws the panel again.
    scroll->setWidget(buildInputParamsView());
    column->addWidget(scroll);

    column->addWidget(new SectionTitle(QStringLiteral("输出参数")));
    column->addWidget(buildOutputParamsView(_node->outputParam()));
    column->addStretch(1);
    return editor;
}

// Makes one row per input parameter: name, type and a value control picked by the kind of its
// value config. The handlers capture the parameter's shared pointer, so it stays valid while the
// row exists, even if the node drops it.
QWidget* WorkflowNodeEditor::buildInputParamsView()
{
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    std::vector<CustomDropdownMenuEntry> types;
    std::size_t typeCount = 0;
    const DataType* allTypes = DataTypes::all(&typeCount);
    for (std::size_t i = 0; i < typeCount; ++i) {
        const DataType type = allTypes[i];
        const QString label = QString::fromUtf8(DataTypes::label(type));
        // The enum's number serves as the entry's key. The same number selects the current entry
        // below and is cast back to DataType when the user chooses, so the three must stay the
        // same conversion.
        types.push_back({static_cast<int>(type), label, label});
    }
    for (const auto& param : _node->inputParam()->subParams()) {
        auto* row = new QHBoxLayout;
        auto* name = new InputBox({.width = 100, .value = QString::fromStdString(param->name), .bordered = true});
        name->onChanged = [this, param](const QString& text) {
            param->name = text.toStdString();
            update();
        };
        row->addWidget(name);
        auto* type = new RoundedDropdownMenuBox(types, static_cast<int>(param->valueType), 130, 160);
        type->onSelected = [this, param](const QVariant& value) {
            param->valueType = static_cast<DataType>(value.toInt());
            update();
        };
        row->addWidget(type);
        QWidget* value = nullptr;
        // The casts also cover a null config: both fail and the parameter gets the plain text box,
        // as does a config of some other kind.
        if (std::dynamic_pointer_cast<WorkflowValueConfigNoteOutput>(param->valueConfig))
            value = buildParamNodeOutputValueBox(param);
        else if (std::dynamic_pointer_cast<WorkflowValueConfigDataset>(param->valueConfig))
            value = buildParamDatasetValueBox(param);
        else
            value = buildParamInputValueBox(param);
        row->addWidget(value, 1);
        rows->addLayout(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    rows->addStretch(1);
    return list;
}

QWidget* WorkflowNodeEditor::buildOutputParamsView(const std::shared_ptr<WorkflowParam>& param)
{
    return new OutputParamsTreeView(param);
}

QWidget* WorkflowNodeEditor::buildParamInputValueBox(const std::shared_ptr<WorkflowParam>& param)
{
    // What is typed is kept as the parameter's typed-in value: a box that forgets its text would lose work.
    auto* box = new InputBox({.hint = QStringLiteral("输入值"),
        .value = QString::fromStdString(param->inputValue.value_or("")),
        .bordered = true});
    // Stores without update(): typing here neither repaints the card nor calls the owner's
    // callback. An emptied box leaves an empty string, not an unset value.
    box->onChanged = [param](const QString& text) { param->inputValue = text.toStdString(); };
    return box;
}

QWidget* WorkflowNodeEditor::buildParamDatasetValueBox(const std::shared_ptr<WorkflowParam>& param)
{
    // A config of another kind, or none, gives an empty label of the same height, so the row keeps
    // its shape.
    auto config = std::dynamic_pointer_cast<WorkflowValueConfigDataset>(param->valueConfig);
    auto* label = new QLabel(config ? QString::fromStdString(config->datasetName + "-" + config->fieldName) : QString());
    label->setFixedHeight(theme::kControlHeight);
    return label;
}

// A blank panel in the theme's colours; the parameter is not read, so the source's path does not
// appear here.
QWidget* WorkflowNodeEditor::buildParamNodeOutputValueBox(const std::shared_ptr<WorkflowParam>&)
{
    auto* box = new QWidget;
    box->setFixedHeight(theme::kControlHeight);
    box->setAutoFillBackground(true);
    box->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                           .arg(theme::background().name())
                           .arg(theme::kRadius));
    return box;
}

QLabel* editorColumnTitle(const QString& text, int width)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    // A width of zero or less leaves the label unfixed, so that a stretching column can set its
    // size.
    if (width > 0)
        label->setFixedWidth(width);
    return label;
}

QPushButton* editorTextButton(const QString& text, IconKind icon)
{
    return flatTextButton(text, icon);
}

QWidget* editorRadioRow(const QStringList& labels, int checked, std::function<void(int)> onChosen)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(row);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QRadioButton(labels[i]);
        button->setChecked(i == checked);
        // The index doubles as the button's id, so onChosen receives a position in labels. A
        // checked value outside the list, such as -1, leaves no button set at the start.
        group->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // idClicked reports user clicks, not setChecked(), so the initial selection never calls
    // onChosen. An empty onChosen would throw on the first click.
    QObject::connect(group, &QButtonGroup::idClicked, row, [onChosen](int id) { onChosen(id); });
    return row;
}

// Wraps the source action so that the redraw waits until it has finished; redrawing before that
// would show the old source. With an empty onSource the button merely redraws.
QWidget* WorkflowNodeEditor::valueBox(const std::shared_ptr<WorkflowParam>& param, bool clearable, SourceAction onSource)
{
    std::weak_ptr<int> alive = _alive;
    auto action = [this, alive, onSource](QPoint position) -> QCoro::Task<> {
        if (onSource)
            co_await onSource(position);
        if (!alive.expired())
            update();
    };
    return new ParamValueEditBox(_workflowContext, param, action, clearable);
}

// The returned action changes the node but does not redraw; that step comes from valueBox(), so
// pass the action through it.
WorkflowNodeEditor::SourceAction WorkflowNodeEditor::sourceFor(const std::shared_ptr<WorkflowParam>& param)
{
    return [this, param](QPoint position) { return doSelectParamValueSource(_node, param, position); };
}

// The hint icon is added only for a non-empty tip, and the stretch at the end keeps text and icon
// together on the left.
QWidget* WorkflowNodeEditor::caption(const QString& text, const QString& tip)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    layout->addWidget(label);
    if (!tip.isEmpty()) {
        auto* hint = new QLabel;
        hint->setPixmap(makeIcon(IconKind::error, theme::subtleText(), 14).pixmap(14, 14));
        hint->setToolTip(tip);
        hint->setObjectName("tip");
        layout->addWidget(hint);
    }
    layout->addStretch(1);
    return row;
}

// The current value and the number given to onChosen are DataType values cast to int, not
// positions in the menu.
QWidget* WorkflowNodeEditor::dataTypeDropDown(int width, int menuWidth, int current, std::function<void(int)> onChosen)
{
    std::vector<CustomDropdownMenuEntry> types;
    std::size_t typeCount = 0;
    const DataType* allTypes = DataTypes::all(&typeCount);
    for (std::size_t i = 0; i < typeCount; ++i) {
        const QString label = QString::fromUtf8(DataTypes::label(allTypes[i]));
        types.push_back({static_cast<int>(allTypes[i]), label, label});
    }
    auto* box = new RoundedDropdownMenuBox(types, current, width, menuWidth);
    box->onSelected = [onChosen](const QVariant& value) { onChosen(value.toInt()); };
    return box;
}

// The layout belongs to the returned widget and dies with it. The out-parameter is written
// unconditionally and must not be null.
QWidget* WorkflowNodeEditor::column(QVBoxLayout** layout)
{
    auto* editor = new QWidget;
    auto* rows = new QVBoxLayout(editor);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(theme::kSpacing);
    *layout = rows;
    return editor;
}

// "n1.out.rows" becomes node "n1" and parameter path "out.rows"; later dots stay in the path.
// Without a dot the whole text is the node id and the path is empty. This relies on node ids that
// contain no dot themselves.
ParamPathParts WorkflowNodeEditor::parseParamPath(const std::string& path)
{
    const auto dot = path.find('.');
    if (dot == std::string::npos)
        return {path, {}};
    return {path.substr(0, dot), path.substr(dot + 1)};
}

QCoro::Task<std::optional<std::string>> WorkflowNodeEditor::selectParam(QWidget* context, QPoint position)
{
    // predecessorNames has to be filled beforehand, as both callers below do. Empty names or no
    // context end the task without showing a popup.
    if (predecessorNames.empty() || !_workflowContext)
        co_return std::nullopt;
    // Every field of every upstream output in one list, searched by typing.
    std::vector<SearchEntry> entries;
    for (const auto& [nodeId, name] : predecessorNames) {
        auto node = _workflowContext->getNodeWithId(nodeId);
        // A predecessor whose id the context can't resolve is left out; the others are still
        // offered.
        if (!node)
            continue;
        const auto output = node->outputParam();
        addParamEntries(entries, *output, nodeId + "." + output->name,
            QString::fromStdString(name) + QStringLiteral(" › ") + QString::fromStdString(output->name));
    }
    if (entries.empty())
        co_return std::nullopt;
    QString placeholder = QStringLiteral("搜索上游节点的输出字段");
    auto choice = SearchPopup::choose(context, std::move(entries), placeholder, position, onSourceMenuShown);
    const QVariant chosen = co_await std::move(choice);
    // An invalid variant stands for no choice. From the await onwards only locals are used, so
    // resuming here does not depend on the editor still existing.
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toString().toStdString();
}

QCoro::Task<std::shared_ptr<WorkflowValueConfigNoteOutput>> WorkflowNodeEditor::requestOutputSourceConfig(
    QPoint position)
{
    if (!_workflowContext)
        co_return std::shared_ptr<WorkflowValueConfigNoteOutput>();
    // Taken before the await and kept in the coroutine's own frame, so it can still be asked after
    // the editor has been destroyed.
    std::weak_ptr<int> alive = _alive;
    predecessorNames = _workflowContext->getPredecessorNodeNames(_node->id);
    const auto path = co_await selectParam(_context, position);
    // Null covers a missing context, no choice and a vanished editor alike, so callers can't tell
    // these apart. The expiry test must come before any use of members.
    if (alive.expired() || !path)
        co_return std::shared_ptr<WorkflowValueConfigNoteOutput>();
    const ParamPathParts parts = parseParamPath(*path);
    co_return std::make_shared<WorkflowValueConfigNoteOutput>(parts.nodeId, parts.paramPath);
}

// Node and parameter are taken by value so that the coroutine shares their ownership while the
// menu is open.
QCoro::Task<> WorkflowNodeEditor::doSelectParamValueSource(
    std::shared_ptr<WorkflowNode> node, std::shared_ptr<WorkflowParam> param, QPoint position)
{
    if (!_workflowContext || !node || !param)
        co_return;
    std::weak_ptr<int> alive = _alive;
    predecessorNames = _workflowContext->getPredecessorNodeNames(node->id);
    const auto path = co_await selectParam(_context, position);
    if (alive.expired() || !path)
        co_return;
    const ParamPathParts parts = parseParamPath(*path);
    // The config is set by parameter id through the node, not on the parameter held here. Leaving
    // early above keeps the previous source.
    node->changeInputParamValueConfig(
        param->id, std::make_shared<WorkflowValueConfigNoteOutput>(parts.nodeId, parts.paramPath));
}

} // namespace tarnis
