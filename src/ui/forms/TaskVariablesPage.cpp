#include "forms/TaskVariablesPage.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "controls/DropdownMenus.h"
#include "controls/Icons.h"
#include "controls/InputBox.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"
#include "forms/TaskVariablesLogic.h"
#include "task/TaskVariables.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowParam.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnis {

namespace {

QPushButton* barButton(const QString& text, IconKind icon)
{
    return flatTextButton(text, icon);
}

} // namespace

TaskVariablesPage::TaskVariablesPage(std::shared_ptr<WorkflowTask> task, bool selecting, QWidget* parent)
    : Page(parent)
    , _logic(new TaskVariablesLogic(std::move(task), selecting, this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::background());
    setPalette(palette);

    _titleBar = new FloatTitleBar(QStringLiteral("变量"), this, 140);
    auto* exitBar = new FloatToolBar(this, selecting ? 200 : 100);
    _exitBar = exitBar;
    auto* exitRow = new QHBoxLayout(exitBar);
    exitRow->setContentsMargins(8, 4, 8, 4);
    if (selecting) {
        auto* cancel = barButton(QStringLiteral("取消"), IconKind::clear);
        connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
        auto* ok = barButton(QStringLiteral("确定"), IconKind::check);
        connect(ok, &QPushButton::clicked, this, &TaskVariablesPage::confirm);
        exitRow->addWidget(cancel);
        exitRow->addWidget(ok);
    } else {
        auto* leave = barButton(QStringLiteral("退出"), IconKind::exit);
        connect(leave, &QPushButton::clicked, this, &TaskVariablesPage::confirm);
        exitRow->addWidget(leave);
    }

    _body = new QWidget(this);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QWidget;
    header->setFixedHeight(40);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    auto title = [](const QString& text, int width) {
        auto* label = new QLabel(text);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        if (width > 0)
            label->setFixedWidth(width);
        return label;
    };
    headerRow->addWidget(title(QStringLiteral("变量名"), 200));
    headerRow->addWidget(title(QStringLiteral("变量值"), -1), 1);
    headerRow->addWidget(title(QStringLiteral("描述"), -1), 1);
    headerRow->addWidget(title(QStringLiteral("类型"), 120));
    headerRow->addWidget(title(QStringLiteral("默认值"), 120));
    headerRow->addWidget(title(QStringLiteral("操作"), 60));
    column->addWidget(header);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(6);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    connect(_logic, &TaskVariablesLogic::variablesChanged, this, &TaskVariablesPage::_rebuild);
    // Only the tint moves: the rows stay, so the box just clicked keeps the focus.
    connect(_logic, &TaskVariablesLogic::selectionChanged, this, &TaskVariablesPage::_restyle);
    _rebuild();
}

QCoro::Task<std::shared_ptr<WorkflowParam>> TaskVariablesPage::open(std::shared_ptr<WorkflowTask> task, bool selecting)
{
    PageStack* stack = PageStack::instance();
    if (!stack)
        co_return std::shared_ptr<WorkflowParam>();
    auto* page = new TaskVariablesPage(std::move(task), selecting);
    QPointer<TaskVariablesLogic> logic(page->logic());
    // The page hands back whether a choice was confirmed; the choice itself is read before it goes.
    auto chosen = std::make_shared<std::shared_ptr<WorkflowParam>>();
    QObject::connect(page, &Page::finished, page, [page, chosen](const QVariant& result) {
        if (result.toBool())
            *chosen = page->logic()->selected();
    });
    co_await stack->push(page);
    co_return *chosen;
}

void TaskVariablesPage::confirm()
{
    try {
        _logic->save();
    } catch (const std::exception& error) {
        MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        return;
    }
    finish(_logic->selecting() ? QVariant(true) : QVariant());
}

void TaskVariablesPage::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    _titleBar->move(16, 12);
    _exitBar->move(width() - _exitBar->width() - 16, 12);
    _body->setGeometry(16, 68, width() - 32, height() - 84);
}

void TaskVariablesPage::_restyle()
{
    for (const auto& [variable, card] : _cards) {
        const bool chosen = _logic->selecting() && !variable.expired() && _logic->selected() == variable.lock();
        card->setStyleSheet(chosen ? QStringLiteral("#variableRow { background: #e8f5e9; border: 1px solid #a5d6a7;"
                                                    " border-radius: 8px; }")
                                   : QStringLiteral("#variableRow { background: white; border-radius: 8px; }"));
    }
}

void TaskVariablesPage::_rebuild()
{
    clearLayout(_rows);
    _cards.clear();
    const bool selecting = _logic->selecting();
    for (const auto& variable : _logic->task()->variables().variables) {
        auto* card = new QFrame;
        card->setObjectName("variableRow");
        _cards.emplace_back(variable, card);
        if (selecting)
            card->setCursor(Qt::PointingHandCursor);
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(12, 6, 12, 6);
        lines->setSpacing(2);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        lines->addLayout(row);
        // What is wrong with what was just typed, under the row; the variable keeps its last good value.
        auto* problem = newProblemLabel(card);
        problem->setObjectName("variableProblem");
        lines->addWidget(problem);
        auto mark = [problem](InputBox* input, const QString& text) { showInputProblem(input, problem, text); };
        std::weak_ptr<WorkflowParam> weak = variable;
        QPointer<TaskVariablesLogic> logic(_logic);
        // Focusing a box of a row chooses its variable when choosing.
        auto focused = [weak, logic, selecting]() {
            if (selecting && logic)
                if (auto chosenVariable = weak.lock())
                    logic->select(chosenVariable);
            return true;
        };
        auto box = [&](const QString& value, int width, std::function<void(const QString&)> store) {
            auto* input = new InputBox({.value = value, .bordered = true});
            if (width > 0)
                input->setFixedWidth(width);
            input->onChanged = std::move(store);
            input->onFocus = focused;
            return input;
        };
        // While a box holds text that cannot be taken, the variable keeps what it had when the box was entered,
        // and leaving the box shows that again.
        struct Editing {
            std::string name;
            Value value;
            bool invalid = false;
        };
        auto editing = std::make_shared<Editing>(Editing{variable->name, variable->runtimeValue, false});
        auto* nameBox = box(QString::fromStdString(variable->name), 200, {});
        nameBox->setObjectName("variableName");
        nameBox->onFocusIn = [editing, variable] {
            if (!editing->invalid)
                editing->name = variable->name;
        };
        nameBox->onChanged = [variable, logic, nameBox, mark, editing](const QString& text) {
            if (!logic)
                return;
            const std::string wrong = logic->setName(variable, text.toStdString());
            editing->invalid = !wrong.empty();
            mark(nameBox, QString::fromStdString(wrong));
            if (editing->invalid)
                logic->setName(variable, editing->name);
        };
        nameBox->onCompleted = [variable, nameBox, mark, editing](const QString&) {
            if (!editing->invalid) {
                editing->name = variable->name;
                return;
            }
            editing->invalid = false;
            mark(nameBox, {});
            nameBox->setText(QString::fromStdString(variable->name));
        };
        row->addWidget(nameBox);
        const std::string value = checkString(variable->runtimeValue).value_or("");
        auto* valueBox = box(QString::fromStdString(value), -1, {});
        valueBox->setObjectName("variableValue");
        valueBox->onFocusIn = [editing, variable] {
            if (!editing->invalid)
                editing->value = variable->runtimeValue;
        };
        valueBox->onChanged = [variable, logic, valueBox, mark, editing](const QString& text) {
            if (!logic)
                return;
            const std::string wrong = logic->setValueText(variable, text.toStdString());
            editing->invalid = !wrong.empty();
            mark(valueBox, QString::fromStdString(wrong));
            if (editing->invalid)
                logic->setValue(variable, editing->value);
        };
        valueBox->onCompleted = [variable, valueBox, mark, editing](const QString&) {
            if (!editing->invalid) {
                editing->value = variable->runtimeValue;
                return;
            }
            editing->invalid = false;
            mark(valueBox, {});
            valueBox->setText(QString::fromStdString(checkString(variable->runtimeValue).value_or("")));
        };
        row->addWidget(valueBox, 1);
        row->addWidget(box(QString::fromStdString(variable->description), -1,
                           [variable, logic](const QString& text) {
                               if (logic)
                                   logic->setDescription(variable, text.toStdString());
                           }),
            1);
        std::vector<CustomDropdownMenuEntry> types;
        std::size_t count = 0;
        const DataType* all = DataTypes::all(&count);
        for (std::size_t i = 0; i < count; ++i) {
            const QString label = QString::fromUtf8(DataTypes::label(all[i]));
            types.push_back({static_cast<int>(all[i]), label, label});
        }
        auto* type = new RoundedDropdownMenuBox(types, static_cast<int>(variable->valueType), 120, 160);
        type->onSelected = [variable, logic](const QVariant& chosenType) {
            if (logic)
                logic->setType(variable, static_cast<DataType>(chosenType.toInt()));
        };
        row->addWidget(type);
        row->addWidget(box(QString::fromStdString(variable->defaultValue.value_or("")), 120,
            [variable, logic](const QString& text) {
                if (logic)
                    logic->setDefaultValue(variable, text.toStdString());
            }));
        auto* remove = new CircleIconButton(IconKind::remove, 24, theme::subtleText(), QStringLiteral("删除变量"));
        remove->setObjectName("removeVariable");
        connect(remove, &QAbstractButton::clicked, this, [this, weak] {
            if (auto gone = weak.lock())
                _logic->removeVariable(gone);
        });
        auto* holder = new QWidget;
        holder->setFixedWidth(60);
        auto* cell = new QHBoxLayout(holder);
        cell->setContentsMargins(0, 0, 0, 0);
        cell->addWidget(remove);
        row->addWidget(holder);
        _rows->addWidget(card);
    }
    auto* add = barButton(QStringLiteral("新增"), IconKind::add);
    add->setObjectName("addVariable");
    connect(add, &QPushButton::clicked, this, [this] { _logic->addVariable(); });
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(add);
    _rows->addLayout(addRow);
    _rows->addStretch(1);
    _restyle();
}

} // namespace tarnis
