/*
 * Builds and runs the dialog that lists, adds and removes the schedules of one workflow. open()
 * creates the widgets and a ScheduleLogic; each control writes its value to the logic, which
 * answers with changed(), and that one handler redraws what differs. showRows() draws the list of
 * schedules, showForm() the preview and the state of the add button. The controls are filled from
 * the logic's form before the dialog runs, and a change of kind refills the interval box and
 * switches the visible rows.
 */
#include "forms/ScheduleDialog.h"

#include "common/Failure.h"
#include "controls/DialogFrame.h"
#include "controls/LayoutPieces.h"
#include "controls/MessageUtil.h"
#include "controls/Theme.h"
#include "forms/ScheduleLogic.h"
#include "task/Workflow.h"
#include "task/WorkflowTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tarnis {

namespace {

// The index is the day number used by setWeekday() and the weekdays bits: 0 is Monday, 6 is
// Sunday.
const char* const kDayNames[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

// The colour is written into the style sheet when the label is made, so a later theme change does
// not reach it.
QLabel* subtle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::subtleText().name()));
    return label;
}

// The form's widgets, shown or hidden by the kind chosen.
struct FormWidgets {
    // Each item carries its ScheduleForm::Kind as an int, so the order of the items has no
    // meaning.
    QComboBox* kind = nullptr;
    // Shown for the daily and the weekdays kinds, which both need a time.
    QWidget* timeRow = nullptr;
    QTimeEdit* time = nullptr;
    // Shared by the minutes and hours kinds; fillIntervals() swaps its choices and its unit.
    QWidget* intervalRow = nullptr;
    QComboBox* interval = nullptr;
    QLabel* intervalUnit = nullptr;
    QWidget* daysRow = nullptr;
    QWidget* expressionRow = nullptr;
    QLineEdit* expression = nullptr;
    // Holds the next runs, or the reason why the form is not valid.
    QLabel* preview = nullptr;
    QPushButton* add = nullptr;
};

// Fills the interval box for the form's kind and selects the form's interval. It does not tell the
// logic when it has to fall back to another value; the handler of the kind box does that.
void fillIntervals(FormWidgets& w, const ScheduleForm& form)
{
    const bool minutes = form.kind == ScheduleForm::Kind::everyMinutes;
    const auto& choices = minutes ? evenMinuteIntervals() : evenHourIntervals();
    // Without the blocker, adding the first item would select it and the box's handler would send
    // that value to the logic, losing the form's interval before it is looked up below.
    const QSignalBlocker quiet(w.interval);
    w.interval->clear();
    for (int n : choices)
        w.interval->addItem(QString::number(n), n);
    // findData() gives -1 for an interval that is not among the choices, and the first choice is
    // taken instead.
    const int at = w.interval->findData(form.interval);
    w.interval->setCurrentIndex(at < 0 ? 0 : at);
    w.intervalUnit->setText(minutes ? QStringLiteral("分钟") : QStringLiteral("小时"));
}

// The weekdays kind shows two rows, days and time. The calendar kind shows just the expression,
// which contains the time itself.
void showKind(FormWidgets& w, const ScheduleForm& form)
{
    using K = ScheduleForm::Kind;
    w.timeRow->setVisible(form.kind == K::daily || form.kind == K::weekdays);
    w.intervalRow->setVisible(form.kind == K::everyMinutes || form.kind == K::everyHours);
    w.daysRow->setVisible(form.kind == K::weekdays);
    w.expressionRow->setVisible(form.kind == K::calendar);
}

} // namespace

QIcon ScheduleDialog::icon(int size)
{
    // The picture has 64 by 64 pixels, but with the ratio of 4 the painter works in a space of 16
    // by 16, which the coordinates below refer to.
    QPixmap picture(QSize(16, 16) * 4);
    picture.setDevicePixelRatio(4);
    // A new pixmap has undefined content, so it has to be cleared before drawing.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawRoundedRect(QRectF(2.5, 3.5, 11, 10), 1.5, 1.5);
    p.drawLine(QPointF(2.5, 6.5), QPointF(13.5, 6.5));
    p.drawLine(QPointF(5.5, 2), QPointF(5.5, 4.5));
    p.drawLine(QPointF(10.5, 2), QPointF(10.5, 4.5));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (QPointF dot : {QPointF(5.5, 9.2), QPointF(8, 9.2), QPointF(10.5, 9.2), QPointF(5.5, 11.5)})
        p.drawEllipse(dot, 0.9, 0.9);
    // The painter must let go of the pixmap before the icon is made from it.
    p.end();
    Q_UNUSED(size);
    return QIcon(picture);
}

// The task and the id are taken by value: the coroutine is suspended while the dialog is open, and
// references could outlive what they point to. If the workflow is not found, nothing is shown.
QCoro::Task<> ScheduleDialog::open(QWidget* context, std::shared_ptr<WorkflowTask> task, std::string workflowId)
{
    const auto workflow = task->workflowById(workflowId);
    if (!workflow)
        co_return;
    auto* dialog = new DialogFrame(context, QStringLiteral("计划运行：") + QString::fromStdString(workflow->name));
    dialog->setObjectName("scheduleDialog");
    dialog->setMinimumWidth(640);
    // The dialog is the parent of the logic, so the logic goes away with it, and with the logic
    // the connections that use it as context.
    auto* logic = new ScheduleLogic(task, workflowId, SchedulerSetup::forThisProgram(), ScheduleStore(), dialog);

    // The workflow's schedules.
    dialog->body()->addWidget(sectionTitle(QStringLiteral("已有计划"), dialog));
    // The list has a box of its own, so that showRows() can empty its layout without touching the
    // rest of the dialog.
    auto* rowsBox = new QWidget(dialog);
    auto* rows = new QVBoxLayout(rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    dialog->body()->addWidget(rowsBox);
    auto* lastRun = subtle(QString(), dialog);
    lastRun->setObjectName("lastRun");
    dialog->body()->addWidget(lastRun);

    // A new one.
    dialog->body()->addWidget(sectionTitle(QStringLiteral("添加计划"), dialog));
    // Shared, because the handlers below keep copies of the pointer and may live as long as the
    // dialog's objects.
    auto w = std::make_shared<FormWidgets>();
    auto* kindRow = new QHBoxLayout;
    kindRow->addWidget(new QLabel(QStringLiteral("频率"), dialog));
    w->kind = new QComboBox(dialog);
    w->kind->setObjectName("scheduleKind");
    w->kind->addItem(QStringLiteral("每天"), int(ScheduleForm::Kind::daily));
    w->kind->addItem(QStringLiteral("每隔几分钟"), int(ScheduleForm::Kind::everyMinutes));
    w->kind->addItem(QStringLiteral("每隔几小时"), int(ScheduleForm::Kind::everyHours));
    w->kind->addItem(QStringLiteral("每周选定的几天"), int(ScheduleForm::Kind::weekdays));
    w->kind->addItem(QStringLiteral("日历表达式（高级）"), int(ScheduleForm::Kind::calendar));
    w->kind->setMinimumWidth(200);
    kindRow->addWidget(w->kind);
    kindRow->addStretch(1);
    dialog->body()->addLayout(kindRow);

    w->timeRow = new QWidget(dialog);
    auto* timeLayout = new QHBoxLayout(w->timeRow);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->addWidget(new QLabel(QStringLiteral("时间"), w->timeRow));
    // The start value comes from the form, and the signal is connected later, so both agree from
    // the beginning.
    w->time = new QTimeEdit(QTime(logic->form().hour, logic->form().minute), w->timeRow);
    w->time->setObjectName("scheduleTime");
    w->time->setDisplayFormat(QStringLiteral("HH:mm"));
    timeLayout->addWidget(w->time);
    timeLayout->addStretch(1);
    dialog->body()->addWidget(w->timeRow);

    w->intervalRow = new QWidget(dialog);
    auto* intervalLayout = new QHBoxLayout(w->intervalRow);
    intervalLayout->setContentsMargins(0, 0, 0, 0);
    intervalLayout->addWidget(new QLabel(QStringLiteral("每隔"), w->intervalRow));
    w->interval = new QComboBox(w->intervalRow);
    w->interval->setObjectName("scheduleInterval");
    intervalLayout->addWidget(w->interval);
    w->intervalUnit = new QLabel(w->intervalRow);
    intervalLayout->addWidget(w->intervalUnit);
    intervalLayout->addStretch(1);
    dialog->body()->addWidget(w->intervalRow);

    w->daysRow = new QWidget(dialog);
    auto* daysLayout = new QHBoxLayout(w->daysRow);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    for (int d = 0; d < 7; ++d) {
        auto* day = new QCheckBox(QString::fromUtf8(kDayNames[d]), w->daysRow);
        day->setChecked(logic->form().weekdays.test(static_cast<std::size_t>(d)));
        // Connected after setChecked(), so setting the first state does not go back to the logic
        // as a change.
        QObject::connect(day, &QCheckBox::toggled, logic, [logic, d](bool on) { logic->setWeekday(d, on); });
        daysLayout->addWidget(day);
    }
    daysLayout->addStretch(1);
    dialog->body()->addWidget(w->daysRow);

    w->expressionRow = new QWidget(dialog);
    auto* expressionLayout = new QVBoxLayout(w->expressionRow);
    expressionLayout->setContentsMargins(0, 0, 0, 0);
    w->expression = new QLineEdit(w->expressionRow);
    w->expression->setObjectName("scheduleExpression");
    w->expression->setPlaceholderText(QStringLiteral("例如 Mon..Fri 09:00、*-*-1 06:30、*:0/20"));
    expressionLayout->addWidget(w->expression);
    expressionLayout->addWidget(subtle(QStringLiteral("systemd 的日历写法：[星期] [月-日] 时:分，每项可写列表 1,15、范围 "
                                                      "1..5 或重复 0/15；不支持年份、秒和时区"),
        w->expressionRow));
    dialog->body()->addWidget(w->expressionRow);

    w->preview = new QLabel(dialog);
    w->preview->setObjectName("schedulePreview");
    w->preview->setWordWrap(true);
    dialog->body()->addWidget(w->preview);
    dialog->body()->addWidget(subtle(QStringLiteral("计划运行使用已保存的任务，由系统的定时任务启动（程序关闭时也会运行），"
                                                    "结果记入运行记录。"),
        dialog));

    w->add = dialog->addLeadingButton(QStringLiteral("添加计划"));
    w->add->setObjectName("addSchedule");
    // Enter closes: a schedule is added only by its own button.
    QPushButton* close = dialog->addButton(QStringLiteral("关闭"), DialogFrame::cancelled, true);

    // Draws the whole list anew: problems first, then the schedules or a line saying there are
    // none, then the last run. The dialog is resized at the end, when the new lines are in place.
    auto showRows = [logic, rows, rowsBox, lastRun, dialog] {
        clearLayout(rows);
        for (const QString& problem : logic->problems()) {
            auto* line = new QLabel(problem, rowsBox);
            line->setWordWrap(true);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(theme::danger().name()));
            rows->addWidget(line);
        }
        if (logic->rows().empty())
            rows->addWidget(subtle(QStringLiteral("还没有计划"), rowsBox));
        for (const auto& row : logic->rows()) {
            auto* line = new QHBoxLayout;
            // The label shows rich text, so texts from the schedule are escaped. The arg() with
            // several arguments replaces all places in one pass, so a "%1" inside a description
            // stays as it is.
            auto* text = new QLabel(QStringLiteral("<b>%1</b>　<span style='color:%5'>%2 · %3</span><br>下次运行：%4")
                                        .arg(row.description.toHtmlEscaped(), row.calendar.toHtmlEscaped(),
                                            row.installedAs, row.nextRuns.toHtmlEscaped(), theme::subtleText().name()),
                rowsBox);
            text->setObjectName("scheduleRow");
            text->setWordWrap(true);
            line->addWidget(text, 1);
            auto* remove = new QPushButton(QStringLiteral("删除"), rowsBox);
            remove->setObjectName("removeSchedule");
            // An auto-default button becomes the default one when it gets the focus, and Enter
            // would then delete a schedule.
            remove->setAutoDefault(false);
            // A copy, because row refers into the logic's list, which remove() builds again.
            const std::string id = row.id;
            QObject::connect(remove, &QPushButton::clicked, logic, [logic, id] {
                // Exceptions must not leave a slot, since Qt does not carry them through its event
                // loop; they are shown as a message here and in the add handler.
                try {
                    logic->remove(id);
                } catch (const std::exception& error) {
                    MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
                }
            });
            line->addWidget(remove, 0, Qt::AlignTop);
            rows->addLayout(line);
        }
        lastRun->setText(logic->lastRun());
        dialog->adjustSize();
    };
    // formIsValid() decides both the colour and the button, so a form whose preview is an error in
    // red cannot be added.
    auto showForm = [logic, w] {
        w->preview->setText(logic->preview());
        const bool valid = logic->formIsValid();
        w->preview->setStyleSheet(
            QStringLiteral("color: %1;").arg(valid ? theme::text().name() : theme::danger().name()));
        w->add->setEnabled(valid);
    };
    // The list is built again only when the schedules change: a rebuild on every key would take the focus away.
    auto shownIds = std::make_shared<std::vector<std::string>>();
    auto shownProblems = std::make_shared<QStringList>();
    QObject::connect(logic, &ScheduleLogic::changed, dialog, [logic, showRows, showForm, shownIds, shownProblems] {
        // changed() also comes for each edit of the form. Typing one character in the expression
        // leaves ids and problems equal to the stored ones, so only showForm() runs; adding a
        // schedule brings a new id and the list is drawn again.
        std::vector<std::string> ids;
        for (const auto& row : logic->rows())
            ids.push_back(row.id);
        if (ids != *shownIds || logic->problems() != *shownProblems) {
            *shownIds = ids;
            *shownProblems = logic->problems();
            showRows();
        }
        showForm();
    });

    QObject::connect(w->kind, &QComboBox::currentIndexChanged, logic, [logic, w, dialog] {
        // The kind goes to the logic first, because setKind() may also change the interval that
        // fillIntervals() then looks up.
        logic->setKind(static_cast<ScheduleForm::Kind>(w->kind->currentData().toInt()));
        fillIntervals(*w, logic->form());
        showKind(*w, logic->form());
        // The rows shown now get their height (the expression's wrapped hint among them).
        dialog->adjustSize();
        // fillIntervals() changes the box silently. If the form held 15 and the new choices lack
        // it, the box now shows the first choice, and this sends that value so that the form
        // matches what is seen.
        if (logic->form().kind == ScheduleForm::Kind::everyMinutes
            || logic->form().kind == ScheduleForm::Kind::everyHours)
            logic->setInterval(w->interval->currentData().toInt());
    });
    QObject::connect(w->time, &QTimeEdit::timeChanged, logic,
        [logic](const QTime& time) { logic->setTime(time.hour(), time.minute()); });
    QObject::connect(w->interval, &QComboBox::currentIndexChanged, logic, [logic, w] {
        // The index is -1 when the box is empty, and its data would be read as 0.
        if (w->interval->currentIndex() >= 0)
            logic->setInterval(w->interval->currentData().toInt());
    });
    QObject::connect(w->expression, &QLineEdit::textChanged, logic, &ScheduleLogic::setExpression);
    QObject::connect(w->add, &QPushButton::clicked, logic, [logic] {
        try {
            // The toast is reached only if add() did not throw.
            logic->add();
            MessageUtil::showToastMessage(QStringLiteral("已添加计划"));
        } catch (const std::exception& error) {
            MessageUtil::showErrorMessage(QString::fromStdString(failureText(error)));
        }
    });

    // The logic loaded its schedules in its constructor, before changed() was connected, so the
    // first drawing is done by hand.
    fillIntervals(*w, logic->form());
    showKind(*w, logic->form());
    *shownIds = {};
    // Records what is about to be drawn; otherwise the first edit of the form would rebuild the
    // list for nothing.
    for (const auto& row : logic->rows())
        shownIds->push_back(row.id);
    *shownProblems = logic->problems();
    showRows();
    showForm();
    w->kind->setFocus();
    close->setDefault(true);
    // The coroutine waits here until the dialog is finished. Its result is not needed, since
    // adding and removing take effect at once.
    co_await dialog->run();
}

} // namespace tarnis
