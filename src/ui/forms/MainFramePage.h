#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tarnis {

class MainFrameLogic;
class WorkflowTask;

// The home screen, route "/": the navigator at the left, the task list filling the rest.
class MainFramePage final : public QWidget {
    Q_OBJECT
public:
    explicit MainFramePage(QWidget* parent = nullptr);

    MainFrameLogic* logic() const { return _logic; }
    // Number of task cards shown.
    int taskCardCount() const;
    QWidget* taskCard(int index) const;

    QCoro::Task<> createTask();
    QCoro::Task<> renameTask(std::shared_ptr<WorkflowTask> task);
    QCoro::Task<> deleteTask(std::shared_ptr<WorkflowTask> task);
    QCoro::Task<> openTask(std::shared_ptr<WorkflowTask> task);
    QCoro::Task<> openPromotion();
    // Creates the shipped example task and opens it with its data table shown.
    QCoro::Task<> createExample();

    // What the screen offers on an empty task list: a few words and the example button.
    QWidget* emptyState() const { return _emptyState; }
    // The menu at the task list's title; it names the data folder.
    QToolButton* menuButton() const { return _menuButton; }
    QMenu* menu() const { return _menu; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _rebuild();
    QWidget* _buildNavigator();
    QWidget* _buildCard(const std::shared_ptr<WorkflowTask>& task);
    QWidget* _buildEmptyState();
    QWidget* _buildTitleRow();
    void _fillMenu();
    // A notice of the schedules whose task or workflow is gone, with the offer to remove them.
    void _showOrphanedSchedules();
    void _guard(QCoro::Task<> task);

    MainFrameLogic* _logic;
    QVBoxLayout* _cards;
    QWidget* _notices;
    QVBoxLayout* _noticeRows;
    QWidget* _emptyState = nullptr;
    QToolButton* _menuButton = nullptr;
    QMenu* _menu = nullptr;
};

} // namespace tarnis
