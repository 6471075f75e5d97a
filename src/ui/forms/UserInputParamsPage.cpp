/*
 * Builds a form with one text field per parameter and reports whether the user confirmed it. Each
 * change of text goes through UserInputParamsLogic into the parameter at once, so the result of
 * `ask` says only how the page was left and not whether values changed.
 */
#include "forms/UserInputParamsPage.h"

#include "controls/AppBar.h"
#include "controls/LayoutPieces.h"
#include "controls/Theme.h"
#include "forms/UserInputParamsLogic.h"
#include "workflow/param/WorkflowParam.h"

#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnis {

UserInputParamsPage::UserInputParamsPage(std::vector<std::shared_ptr<WorkflowParam>> params, QWidget* parent)
    : Page(parent)
    , _logic(new UserInputParamsLogic(std::move(params), this))
{
    setObjectName("UserInputParamsPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral("输入参数"), this);
    auto* confirm = new TitleTextButton(bar);
    confirm->setObjectName("confirmButton");
    confirm->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    bar->addAction(confirm);
    connect(bar, &AppBar::backRequested, this, [this] { finish(); });
    connect(confirm, &QPushButton::clicked, this, [this] { finish(true); });
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);
    const auto& all = _logic->params();
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto* caption = new QLabel(QString::fromStdString(all[i]->name), content);
        // The starting text is set before `textChanged` is connected, so filling the form writes
        // nothing back. A parameter the user leaves alone keeps its value and its type; a number 5
        // stays a number until its field is edited.
        auto* field = new QLineEdit(_logic->initialText(i), content);
        field->setFixedHeight(36);
        caption->setBuddy(field);
        // The index is captured by value, because `i` moves on and is gone once the loop ends.
        connect(field, &QLineEdit::textChanged, _logic, [this, i](const QString& text) { _logic->setText(i, text); });
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        group->addWidget(caption);
        group->addWidget(field);
        column->addLayout(group);
        _fields.push_back(field);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    if (!_fields.empty())
        setFocusProxy(_fields.front());
}

void UserInputParamsPage::keyPressEvent(QKeyEvent* event)
{
    // Enter confirms from either key block, with or without Ctrl. The keypad's Enter carries
    // KeypadModifier, so that flag is masked out along with Ctrl; with Shift or Alt held the event
    // goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier)) == Qt::NoModifier) {
        finish(true);
        return;
    }
    Page::keyPressEvent(event);
}

QLineEdit* UserInputParamsPage::field(std::size_t index) const
{
    return index < _fields.size() ? _fields[index] : nullptr;
}

// Going back finishes the page without a value, which counts as false, as does a missing page
// stack. The caller shares the parameter objects and so sees typed values in both cases.
QCoro::Task<bool> UserInputParamsPage::ask(std::vector<std::shared_ptr<WorkflowParam>> params)
{
    PageStack* stack = PageStack::instance();
    if (!stack)
        co_return false;
    const QVariant result = co_await stack->push(new UserInputParamsPage(std::move(params)));
    co_return result.isValid() && result.toBool();
}

} // namespace tarnis
