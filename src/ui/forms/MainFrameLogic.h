#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

namespace tarnis {

// Controller of the home screen: starts the loading of the stores once the screen is ready.
class MainFrameLogic final : public QObject {
    Q_OBJECT
public:
    explicit MainFrameLogic(QObject* parent = nullptr);

    // Called once when the home screen is ready; starts `loadConfigs` without waiting for it.
    void onReady();

    // Loads tasks, plugins and language-model configurations in one guarded sequence: the first failure ends it
    // quietly. The screen is asked to rebuild afterwards in any case.
    QCoro::Task<> loadConfigs();

    bool isLoaded() const { return _loaded; }

Q_SIGNALS:
    void rebuildRequested();

private:
    bool _loaded = false;
};

} // namespace tarnis
