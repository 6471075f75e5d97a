/*
 * Builds the editing panels for browser nodes and plugin nodes. A browser panel depends on the
 * class of the chosen method, while a plugin panel gets one row per input parameter. The controls
 * write straight into the shared node. Value boxes also get a coroutine that waits for the user to
 * pick a source, then checks a weak handle to the editor before it hands the new config to the
 * node.
 */
#include "editors/PluginNodeEditors.h"

#include "common/Failure.h"
#include "editors/EditorPieces.h"
#include "controls/Icons.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/OutputParamsTreeView.h"
#include "controls/Theme.h"
#include "node/WorkflowNodeBrowser.h"
#include "node/WorkflowNodePlugin.h"
#include "plugin/WorkflowPlugin.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodGetValue.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodSetValue.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/HtmlContentType.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

QLabel* typeLabel(DataType type)
{
    // Made without a parent: the layout that takes the label gives it one, and with that its
    // owner.
    auto* label = new QLabel(QString::fromUtf8(DataTypes::label(type)));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::subtleText().name()));
    return label;
}

// The row takes over `extra` through its layout. The stretch at the end keeps both labels on the
// left.
QWidget* labelled(const QString& text, QLabel* extra = nullptr)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(new QLabel(text));
    if (extra)
        layout->addWidget(extra);
    layout->addStretch(1);
    return row;
}

} // namespace

WorkflowNodeEditor::SourceAction WorkflowNodeEditorBrowser::_browserSource(const std::shared_ptr<WorkflowParam>& param)
{
    // The editor may be closed while the user is still choosing, so the action holds a weak handle
    // and tests it after the wait.
    std::weak_ptr<int> alive = _alive;
    auto node = _node;
    return [this, alive, node, param](QPoint position) -> QCoro::Task<> {
        try {
            auto source = co_await requestOutputSourceConfig(position);
            // Nothing chosen leaves the source as it was.
            if (!alive.expired() && source)
                node->changeInputParamValueConfig(param->id, source);
        } catch (const std::exception& error) {
            // A standard exception from the choice or from the change ends here as a message and
            // does not leave the task.
            MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        }
    };
}

QWidget* WorkflowNodeEditorBrowser::_pathRow(const std::shared_ptr<WorkflowNodeBrowser>& node, bool withType)
{
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    auto path = node->elementPath();
    // A node without an element path gives an empty box, not null, so callers can add the result
    // to a layout unchecked.
    if (!path)
        return box;
    rows->addWidget(labelled(QStringLiteral("元素路径"), withType ? typeLabel(path->valueType) : nullptr));
    rows->addWidget(valueBox(path, true, _browserSource(path)));
    return box;
}

QWidget* WorkflowNodeEditorBrowser::buildEditor()
{
    auto browser = std::dynamic_pointer_cast<WorkflowNodeBrowser>(_node);
    if (!browser)
        return new QWidget;
    auto plugin = browser->pluginId ? WorkflowPluginManager::instance().getPlugin(*browser->pluginId) : nullptr;
    // The method can be looked up only through its plugin, so a gap in either id or either lookup
    // leaves it null and the panel empty.
    auto method = plugin && browser->pluginMethodId ? plugin->getMethodWithId(*browser->pluginMethodId) : nullptr;
    if (!method)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    // The call also fills `rows` with the column's layout, which is why nothing may be added
    // before it.
    QWidget* editor = column(&rows);
    // The first matching class wins, so a class derived from one of these would have to be tested
    // before its base. A method that matches none leaves a panel without controls.
    if (std::dynamic_pointer_cast<BrowserMethodNavigator>(method)) {
        rows->addWidget(new SectionTitle(QStringLiteral("输入参数")));
        if (auto url = browser->url()) {
            rows->addWidget(labelled(QStringLiteral("地址"), typeLabel(url->valueType)));
            rows->addWidget(valueBox(url, true, _browserSource(url)));
        }
        rows->addWidget(new SectionTitle(QStringLiteral("输出参数")));
        rows->addWidget(new OutputParamsTreeView(browser->outputParam()));
    } else if (std::dynamic_pointer_cast<BrowserMethodGetSection>(method)) {
        rows->addWidget(new SectionTitle(QStringLiteral("设置")));
        rows->addWidget(_pathRow(browser, true));
        rows->addWidget(labelled(QStringLiteral("内容类型:")));
        // The position of a label is the number stored as the content type, so the labels must
        // keep the order of the enum. Choosing "Outer Html" stores 2.
        rows->addWidget(editorRadioRow({QStringLiteral("Inner Html"), QStringLiteral("文本"), QStringLiteral("Outer Html")},
            static_cast<int>(browser->contentType), [this, browser](int chosen) {
                browser->contentType = static_cast<HtmlContentType>(chosen);
                update();
            }));
    } else if (std::dynamic_pointer_cast<BrowserMethodWaitElement>(method)) {
        rows->addWidget(new SectionTitle(QStringLiteral("设置")));
        rows->addWidget(_pathRow(browser, true));
        rows->addWidget(labelled(QStringLiteral("超时(秒):")));
        auto* seconds = new InputBox({.value = QString::number(browser->seconds), .bordered = true});
        seconds->setObjectName("waitSeconds");
        seconds->onChanged = [browser](const QString& text) {
            bool ok = false;
            // The whole trimmed text must be an integer: " 15 " gives 15, while "", "abc" and
            // "1.5" fail and store 0. A minus sign parses, so negative numbers are stored as
            // typed.
            const qlonglong value = text.trimmed().toLongLong(&ok);
            browser->seconds = ok ? value : 0;
        };
        rows->addWidget(seconds);
    } else if (std::dynamic_pointer_cast<BrowserMethodSetValue>(method)) {
        rows->addWidget(new SectionTitle(QStringLiteral("设置")));
        rows->addWidget(_pathRow(browser, false));
        // The value row appears only if the node has such a parameter.
        if (auto value = browser->valueToSet()) {
            rows->addWidget(labelled(QStringLiteral("元素值")));
            rows->addWidget(valueBox(value, true, _browserSource(value)));
        }
    } else if (std::dynamic_pointer_cast<BrowserMethodGetValue>(method)) {
        rows->addWidget(new SectionTitle(QStringLiteral("设置")));
        rows->addWidget(_pathRow(browser, false));
        rows->addWidget(labelled(QStringLiteral("输出类型")));
        const auto types = WorkflowNodeBrowser::availableOutValueType();
        QStringList labels;
        // Stays -1, which is no label's position, when the node has no output value or its type is
        // not on the list.
        int checked = -1;
        auto out = browser->outValue();
        for (std::size_t i = 0; i < types.size(); ++i) {
            labels << QString::fromUtf8(DataTypes::label(types[i]));
            if (out && out->valueType == types[i])
                checked = static_cast<int>(i);
        }
        // The lambda keeps its own copy of the type list, so a chosen position means the same type
        // as the label built from it above. `chosen` must be a position in that list, as the index
        // is not checked.
        rows->addWidget(editorRadioRow(labels, checked, [this, out, types](int chosen) {
            if (out)
                out->valueType = types[static_cast<std::size_t>(chosen)];
            update();
        }));
    } else if (std::dynamic_pointer_cast<BrowserMethodClickElement>(method)) {
        rows->addWidget(new SectionTitle(QStringLiteral("设置")));
        rows->addWidget(_pathRow(browser, false));
        auto* wait = new QCheckBox(QStringLiteral("等待目标事件完成"));
        wait->setObjectName("waitAjax");
        // Set before the signal is connected, so showing the stored state does not write to the
        // node or call update().
        wait->setChecked(browser->waitAjax());
        // The panel is the connection's context object, so Qt drops the connection when the panel
        // is destroyed.
        QObject::connect(wait, &QCheckBox::toggled, editor, [this, browser](bool checked) {
            if (auto param = browser->waitAjaxParam()) {
                // The parameter is made boolean together with its new value, whatever type it had
                // before.
                param->valueType = DataType::typeBoolean;
                param->setValue(checked);
            }
            update();
        });
        rows->addWidget(wait);
    }
    // The stretch takes the spare height, so the controls stay together at the top.
    rows->addStretch(1);
    return editor;
}

QWidget* WorkflowNodeEditorPlugin::buildEditor()
{
    auto pluginNode = std::dynamic_pointer_cast<WorkflowNodePlugin>(_node);
    if (!pluginNode)
        return new QWidget;
    QVBoxLayout* rows = nullptr;
    QWidget* editor = column(&rows);
    rows->addWidget(new SectionTitle(QStringLiteral("输入")));
    auto* titles = new QHBoxLayout;
    auto* nameTitle = new QLabel(QStringLiteral("变量名"));
    // Must equal the fixed width of the name cells below, or the headings no longer stand over
    // their columns.
    nameTitle->setFixedWidth(200);
    titles->addWidget(nameTitle);
    titles->addWidget(new QLabel(QStringLiteral("变量值")), 1);
    rows->addLayout(titles);
    std::weak_ptr<int> alive = _alive;
    for (const auto& param : pluginNode->inputParam()->subParams()) {
        auto* row = new QHBoxLayout;
        // Name, type tag and hint icon share one cell of fixed width, so the value boxes of all
        // rows start at the same place.
        auto* cell = new QWidget;
        cell->setFixedWidth(200);
        auto* cellRow = new QHBoxLayout(cell);
        cellRow->setContentsMargins(0, 0, 0, 0);
        cellRow->setSpacing(4);
        cellRow->addWidget(new QLabel(QString::fromStdString(param->name)));
        auto* tag = new QLabel(QString::fromUtf8(DataTypes::shortTag(param->valueType)));
        tag->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(theme::subtleText().name()));
        cellRow->addWidget(tag);
        // The description appears only as the tool tip of this icon, which keeps long texts out of
        // the narrow cell.
        auto* hint = new QLabel;
        hint->setPixmap(makeIcon(IconKind::error, theme::subtleText(), 14).pixmap(14, 14));
        hint->setToolTip(QString::fromStdString(param->description));
        cellRow->addWidget(hint);
        cellRow->addStretch(1);
        row->addWidget(cell);
        row->addWidget(valueBox(param, true, [this, alive, pluginNode, param](QPoint position) -> QCoro::Task<> {
            auto source = co_await requestOutputSourceConfig(position);
            // The handle is tested before the result is looked at, so closing the editor during
            // the choice does not count as choosing nothing and leaves the parameter alone.
            if (alive.expired())
                co_return;
            // Nothing chosen puts the parameter back to typed-in input.
            WorkflowValueConfigPtr config = source;
            if (!config)
                config = std::make_shared<WorkflowValueConfigUserInput>();
            // The config is never null here: it is either the chosen source or a new typed-in one.
            // In a browser node, by contrast, choosing nothing keeps the old source.
            pluginNode->changeInputParamValueConfig(param->id, config);
        }), 1);
        rows->addLayout(row);
    }
    rows->addWidget(new SectionTitle(QStringLiteral("输出")));
    rows->addWidget(new OutputParamsTreeView(pluginNode->outputParam()));
    rows->addStretch(1);
    return editor;
}

} // namespace tarnis
