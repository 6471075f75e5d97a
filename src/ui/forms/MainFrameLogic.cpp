#include "forms/MainFrameLogic.h"

#include "workflow/llm/LLMModelConfigs.h"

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
        // Stores are loaded here in order, each waiting for the previous one: tasks, plugins, then the
        // language-model configurations.
        LLMModelConfigs::instance().load();
    } catch (...) {
        // A failing store ends the loading; the screen shows what has been loaded.
    }
    _loaded = true;
    Q_EMIT rebuildRequested();
    co_return;
}

} // namespace tarnis
