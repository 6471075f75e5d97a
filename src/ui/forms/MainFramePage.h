#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _rebuild();
    QWidget* _buildNavigator();
    QWidget* _buildCard(const std::shared_ptr<WorkflowTask>& task);
    void _guard(QCoro::Task<> task);

    MainFrameLogic* _logic;
    QVBoxLayout* _cards;
    QWidget* _notices;
    QVBoxLayout* _noticeRows;
};

} // namespace tarnis
