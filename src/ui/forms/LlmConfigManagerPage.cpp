/*
 * Shows the fields of one configuration below a bar with a chooser and buttons to add and delete.
 * The controls write into a logic object owned by the page, and its signals make the page discard
 * and rebuild either the bar alone or the bar and the fields. The static open pushes the page and
 * waits until it closes. Leaving through confirm saves first and finishes the page only when the
 * save succeeded.
 */
#include "forms/LlmConfigManagerPage.h"

#include "controls/DropdownMenus.h"
#include "controls/Icons.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"
#include "forms/LlmConfigManagerLogic.h"
#include "llm/LLMDeveloper.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnis {

namespace {

QPushButton* barButton(const QString& text)
{
    return flatTextButton(text);
}

} // namespace

LlmConfigManagerPage::LlmConfigManagerPage(
    LLMModelConfigs& configs, std::optional<std::string> selectedId, bool selecting, QWidget* parent)
    : Page(parent)
    , _logic(new LlmConfigManagerLogic(configs, std::move(selectedId), selecting, this))
{
    // Qt fills a child widget with its palette's window colour only when this is set; without it
    // the screen underneath would show through.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::background());
    setPalette(palette);
    _titleBar = new FloatTitleBar(QStringLiteral("大模型配置"), this, 140);
    _configBar = new FloatToolBar(this, 200);
    _configRow = new QHBoxLayout(_configBar);
    _configRow->setContentsMargins(6, 4, 6, 4);
    _configRow->setSpacing(4);
    auto* exitBar = new FloatToolBar(this, 100);
    _exitBar = exitBar;
    auto* exitRow = new QHBoxLayout(exitBar);
    exitRow->setContentsMargins(8, 4, 8, 4);
    auto* leave = barButton(selecting ? QStringLiteral("确定") : QStringLiteral("退出"));
    leave->setObjectName("leave");
    connect(leave, &QPushButton::clicked, this, &LlmConfigManagerPage::confirm);
    exitRow->addWidget(leave);

    _body = new RoundedContainer(this);
    _fields = new QVBoxLayout(_body);
    _fields->setContentsMargins(24, 20, 24, 20);
    _fields->setSpacing(12);
    connect(_logic, &LlmConfigManagerLogic::selectionChanged, this, &LlmConfigManagerPage::_rebuild);
    // The developer's box shows the problem of the stored developer: the fields are drawn anew.
    connect(_logic, &LlmConfigManagerLogic::developerChanged, this, &LlmConfigManagerPage::_rebuild);
    // The chooser lists the configurations by name: it follows the typing.
    connect(_logic, &LlmConfigManagerLogic::listChanged, this, &LlmConfigManagerPage::_rebuildConfigBar);
    // The logic sends no signal while it is constructed, so the first drawing has to be asked for
    // here, after the layouts that it fills exist.
    _rebuild();
}

QCoro::Task<std::shared_ptr<LLMModelConfig>> LlmConfigManagerPage::open(
    std::optional<std::string> selectedId, bool selecting)
{
    PageStack* stack = PageStack::instance();
    if (!stack)
        co_return std::shared_ptr<LLMModelConfig>();
    auto* page = new LlmConfigManagerPage(LLMModelConfigs::instance(), std::move(selectedId), selecting);
    // The lambda holds its own copy of the outer pointer, so the slot for the result outlives
    // whichever ends first, the page or this coroutine.
    auto chosen = std::make_shared<std::shared_ptr<LLMModelConfig>>();
    QObject::connect(page, &Page::finished, page, [page, chosen](const QVariant& result) {
        // In selection mode confirm finishes with true and the selection is taken over. Otherwise
        // it finishes with an empty QVariant, whose toBool is false, so the caller gets null.
        if (result.toBool())
            *chosen = page->logic()->selected();
    });
    co_await stack->push(page);
    co_return *chosen;
}

QCoro::Task<> LlmConfigManagerPage::deleteSelected()
{
    if (!_logic->selected())
        co_return;
    QPointer<LlmConfigManagerPage> self(this);
    const bool sure = co_await MessageUtil::showConfirmationDialog(this, QStringLiteral("确认需要删除当前配置吗"));
    // The page may be destroyed while the dialog is open, so self is tested before anything else.
    // Should the selection be gone by then, the logic returns true and no failure is reported.
    if (self && sure && !self->_logic->deleteSelected())
        self->_reportSaveFailure();
}

void LlmConfigManagerPage::confirm()
{
    // A failed save keeps the screen open and the list keeps the edits; saying why keeps the button from seeming
    // to do nothing.
    if (_logic->save())
        finish(_logic->selecting() ? QVariant(true) : QVariant());
    else
        _reportSaveFailure();
}

void LlmConfigManagerPage::_reportSaveFailure()
{
    MessageUtil::showErrorMessage(
        QStringLiteral("大模型配置保存失败：") + QString::fromStdString(_logic->configs().lastProblem()));
}

void LlmConfigManagerPage::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    _titleBar->move(16, 12);
    // 16 is the left margin, 140 repeats the number given to the title bar in the constructor and
    // 8 is the gap, which puts this bar at x 164. Both places have to change together.
    _configBar->move(16 + 140 + 8, 12);
    _exitBar->move(width() - _exitBar->width() - 16, 12);
    // The body keeps 16 pixels free on both sides and stops growing at 720: a page 600 wide gives
    // 568, and from 752 on it stays at 720.
    _body->setGeometry(16, 68, std::min(720, width() - 32), 360);
}

void LlmConfigManagerPage::_rebuildConfigBar()
{
    // The whole bar is built anew, because the delete button, the names and the chosen entry all
    // depend on the logic's state. This leaves the edit boxes alone, so typing a name keeps its
    // cursor.
    clearLayout(_configRow);
    const auto& selected = _logic->selected();
    if (selected) {
        auto* remove = new CircleIconButton(IconKind::bin, 24, theme::subtleText(), QStringLiteral("删除配置"));
        remove->setObjectName("deleteConfig");
        connect(remove, &QAbstractButton::clicked, this, [this] {
            MessageUtil::startReportingFailures(this, deleteSelected());
        });
        _configRow->addWidget(remove);
    }
    std::vector<CustomDropdownMenuEntry> entries;
    for (const auto& config : _logic->configs().configs) {
        const QString name = QString::fromStdString(config->displayName());
        entries.push_back({QString::fromStdString(config->id), name, name});
    }
    auto* chooser = new RoundedDropdownMenuBox(entries,
        selected ? QVariant(QString::fromStdString(selected->id)) : QVariant(), 120, 200, QStringLiteral("请选择配置"));
    chooser->setObjectName("configChooser");
    // The entry's value is the configuration's id, which travels as a QString and is turned back
    // here. Selecting sends selectionChanged, and that rebuilds both bar and fields.
    chooser->onSelected = [this](const QVariant& value) { _logic->select(value.toString().toStdString()); };
    _configRow->addWidget(chooser, 1);
    auto* add = new CircleIconButton(IconKind::add, 24, theme::accentStrong(), QStringLiteral("新增配置"));
    add->setObjectName("addConfig");
    connect(add, &QAbstractButton::clicked, this, [this] { _logic->addConfig(); });
    _configRow->addWidget(add);
}

void LlmConfigManagerPage::_rebuild()
{
    _rebuildConfigBar();
    const auto& selected = _logic->selected();
    clearLayout(_fields);
    // Without a selection the body is hidden and the method ends after the old fields are cleared,
    // so the code below can rely on a non-null configuration.
    _body->setVisible(static_cast<bool>(selected));
    if (!selected)
        return;
    // Adds a label with its edit box and returns the box, so that the caller can name it. The text
    // is set through the constructor, before the signal is connected, so drawing a field does not
    // count as an edit; from then on each change of the text is stored at once.
    auto field = [this](const QString& label, const QString& value, bool secret, std::function<void(const QString&)> store) {
        _fields->addWidget(new QLabel(label));
        auto* box = new QLineEdit(value);
        box->setFixedHeight(theme::kControlHeight + 4);
        if (secret)
            box->setEchoMode(QLineEdit::Password); // keys are never shown
        connect(box, &QLineEdit::textChanged, this, [store](const QString& text) { store(text); });
        _fields->addWidget(box);
        return box;
    };
    // A name that was not set shows as an empty box. Typing and then erasing it stores an empty
    // string, which is no longer the same as an absent name.
    field(QStringLiteral("名称"), QString::fromStdString(selected->name.value_or("")), false,
        [this](const QString& text) { _logic->setName(text.toStdString()); })->setObjectName("configName");
    std::vector<CustomDropdownMenuEntry> developers;
    std::size_t count = 0;
    const LLMDeveloper* all = LLMDevelopers::all(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const QString label = QString::fromUtf8(LLMDevelopers::label(all[i]));
        // The enum value travels through the QVariant as an int; onSelected below casts it back,
        // so both sides must keep the same type.
        developers.push_back({static_cast<int>(all[i]), label, label});
    }
    _fields->addWidget(new QLabel(QStringLiteral("开发商")));
    // A configuration without developer calls no service: the hint asks for one.
    auto* developer = new RoundedDropdownMenuBox(developers,
        selected->developer ? QVariant(static_cast<int>(*selected->developer)) : QVariant(), 400, 400,
        selected->developerProblem().empty() ? QStringLiteral("请选择开发商")
                                             : QString::fromStdString(selected->developerProblem()));
    developer->setObjectName("developer");
    developer->onSelected = [this](const QVariant& value) {
        _logic->setDeveloper(static_cast<LLMDeveloper>(value.toInt()));
    };
    _fields->addWidget(developer);
    auto* key = field(QStringLiteral("API KEY"), QString::fromStdString(selected->apiKey.value_or("")), true,
        [this](const QString& text) { _logic->setApiKey(text.toStdString()); });
    key->setObjectName("apiKey");
    // Qt shows a placeholder only in an empty box, so the reason is read where the key is missing
    // and disappears once a new one is typed.
    if (selected->apiKeyUnreadable())
        key->setPlaceholderText(QString::fromStdString(selected->apiKeyProblem()));
    field(QStringLiteral("调用地址"), QString::fromStdString(selected->baseUrl.value_or("")), false,
        [this](const QString& text) { _logic->setBaseUrl(text.toStdString()); })->setObjectName("baseUrl");
    // The stretch takes the spare height, so the fields stay together at the top of the body.
    _fields->addStretch(1);
}

} // namespace tarnis
