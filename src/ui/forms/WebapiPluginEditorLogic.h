#pragma once

#include "plugin/http/WebapiPlugin.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tarnis {

// Controller of the web API plugin editor: every control edits a private copy of the plugin (without methods),
// which is written back into the plugin only by a successful `save`.
class WebapiPluginEditorLogic final : public QObject {
    Q_OBJECT
public:
    explicit WebapiPluginEditorLogic(WebapiPluginPtr plugin, QObject* parent = nullptr);

    const WebapiPluginPtr& plugin() const { return _plugin; }
    const WebapiPluginPtr& tmpPlugin() const { return _tmpPlugin; }

    void addHeader();
    void removeHeader(std::size_t index);
    void setAuthType(WebapiAuthType type);
    void setAuthParamLocation(WebParamLocation location);

    // True when the copy's settings differ from the plugin's.
    bool hasChanges() const;
    // The failure text when the copy is not valid, nothing when it is.
    QCoro::Task<std::optional<std::string>> validate();
    // Copies the settings into the plugin (its methods stay) and saves it; file errors reach the caller.
    QCoro::Task<bool> save();

Q_SIGNALS:
    void changed();

private:
    WebapiPluginPtr _plugin;
    WebapiPluginPtr _tmpPlugin;
};

} // namespace tarnis
