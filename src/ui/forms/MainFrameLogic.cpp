#include "forms/MainFrameLogic.h"

#include "plugin/WorkflowPluginManager.h"
#include "task/WorkflowTaskManager.h"

#include "llm/LLMModelConfigs.h"

namespace tarnis {

MainFrameLogic::MainFrameLogic(QObject* parent)
    : QObject(parent)
{
}

void MainFrameLogic::onReady()
{
    // loadConfigs guards its own steps and never throws, so nothing can get lost here.
    QCoro::connect(loadConfigs(), this, [] {});
}

QCoro::Task<> MainFrameLogic::loadConfigs()
{
    try {
        // Each store waits for the previous one.
        WorkflowTaskManager::instance().loadTasks();
        auto plugins = WorkflowPluginManager::instance().loadPlugins();
        co_await std::move(plugins);
        LLMModelConfigs::instance().load();
    } catch (...) {
        // A failing store ends the loading; the screen shows what has been loaded.
    }
    _loaded = true;
    Q_EMIT rebuildRequested();
    co_return;
}

} // namespace tarnis
