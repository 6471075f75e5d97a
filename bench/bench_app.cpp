// Cold start of the program's window on 1,000 stored tasks: the window built and shown, the stores loaded and the
// home screen's task list filled. Offscreen; run with --figures to print one "name: value unit" line per figure.

#include "app/MainApp.h"
#include "app/MainWindow.h"
#include "files/AppDirs.h"
#include "common/HeapSettings.h"
#include "forms/MainFrameLogic.h"
#include "forms/MainFramePage.h"
#include "registration/SerializerInitializer.h"
#include "task/WorkflowTask.h"
#include "task/WorkflowTaskManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace tarnis;

namespace {

constexpr int kTasks = 1'000;

// Tasks of a typical size: a few workflows with small diagrams and a table.
void writeTasks(const std::string& directory)
{
    const std::string document = R"({"components":[],"links":[]})";
    for (int i = 0; i < kTasks; ++i) {
        WorkflowTask task(std::nullopt, "任务 " + std::to_string(i + 1));
        for (int w = 0; w < 3; ++w) {
            auto workflow = task.newWorkflow();
            workflow->name = "流程 " + std::to_string(w + 1);
            workflow->jsonContent = document;
        }
        task.newTable();
        task.toFile(directory);
    }
}

} // namespace

int main(int argc, char** argv)
{
    restartWithHeapSettings(argv);
    QApplication app(argc, argv);
    SerializerInitializer::init();
    QTemporaryDir directory;
    setApplicationDirectory(directory.path().toStdString());
    writeTasks(WorkflowTaskManager::getTaskPath());

    QElapsedTimer clock;
    clock.start();
    installMainApp(app);
    MainWindow window;
    window.show();
    MainFramePage* home = window.homePage();
    while (!(home->logic()->isLoaded() && home->taskCardCount() == kTasks)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 60'000) {
            std::fprintf(stderr, "unexpected result: the task list did not fill\n");
            return 1;
        }
    }
    // The first frame of the filled list.
    window.grab();
    const double startMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    resetApplicationDirectory();
    std::printf("app.cold_start_1000_tasks_ms: %.1f ms\n", startMs);
    return 0;
}
