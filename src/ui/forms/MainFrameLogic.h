#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnis {

class WorkflowTask;

// Controller of the home screen: starts the loading of the stores once the screen is ready.
class MainFrameLogic final : public QObject {
    Q_OBJECT
public:
    explicit MainFrameLogic(QObject* parent = nullptr);

    // Called once when the home screen is ready; starts `loadConfigs` without waiting for it.
    void onReady();

    // Loads tasks, plugins and language-model configurations, each guarded on its own: a store that fails does not
    // keep the next from loading. What went wrong is collected in `loadProblems`; the screen is asked to rebuild
    // afterwards in any case.
    QCoro::Task<> loadConfigs();

    bool isLoaded() const { return _loaded; }
    // One message per problem met by the latest `loadConfigs`, each naming its file: a store that could not be
    // read, a plugin left out, a task with parts left out. The screen shows them as notices.
    const QStringList& loadProblems() const { return _loadProblems; }
    // The task file that a problem message is about when that file repeats the id of a loaded task; empty
    // otherwise. Such a file can be loaded under a new id.
    QString duplicateFileOf(const QString& problem) const;
    // Loads the task of a file left out for its repeated id under a new id (saved under it, the copy removed);
    // its notice goes. A failure is passed on.
    void adoptDuplicate(const QString& fileName);

    // The task list of the process-wide task store, in its order.
    const std::vector<std::shared_ptr<WorkflowTask>>& tasks() const;
    // A new task with that name; nothing is written until the editor saves it.
    std::shared_ptr<WorkflowTask> newTask(const std::string& name);
    // Renames the task and saves it; a failure is passed on.
    void renameTask(const std::shared_ptr<WorkflowTask>& task, const std::string& name);
    // Deletes the task's file and drops it from the list, then takes its scheduled runs out of the system's
    // scheduler; a failure is passed on (the task stays when its file could not be deleted).
    void removeTask(const std::shared_ptr<WorkflowTask>& task);
    // The schedules, found by the latest `loadConfigs`, whose task or workflow no longer exists: one line each.
    const QStringList& orphanedSchedules() const { return _orphanTexts; }
    // Takes them out of the system's scheduler and the store; a failure is passed on, the rest are removed.
    void removeOrphanedSchedules();
    // The shipped example as a new task, saved and added to the list; a failure is passed on and nothing is added.
    std::shared_ptr<WorkflowTask> createExampleTask();
    // The example is offered once loading has ended on an empty task list.
    bool offersExample() const;

    // Where tasks, plugins and models are kept, and why there (for the menu).
    static QString storeFolder();
    static QString storeFolderReason();

Q_SIGNALS:
    void rebuildRequested();

private:
    bool _loaded = false;
    QStringList _loadProblems;
    // Problem message → file, for the files left out for a repeated id.
    QHash<QString, QString> _duplicates;
    void _findOrphanedSchedules();
    std::vector<std::string> _orphanIds;
    QStringList _orphanTexts;
};

} // namespace tarnis
