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

    void setName(const std::string& name);
    void setDescription(const std::string& description);
    void setUrl(const std::string& url);
    void addHeader();
    void removeHeader(std::size_t index);
    // An index past the end does nothing.
    void setHeaderKey(std::size_t index, const std::string& key);
    void setHeaderValue(std::size_t index, const std::string& value);
    void setAuthType(WebapiAuthType type);
    void setAuthParamLocation(WebParamLocation location);
    void setAuthParamName(const std::string& name);
    // The token, kept in clear in the copy until the save protects it.
    void setAuthParamValue(const std::string& value);

    // True when the copy's settings differ from the plugin's.
    bool hasChanges() const;
    // The failure text when the copy is not valid, nothing when it is.
    QCoro::Task<std::optional<std::string>> validate();
    // Copies the settings into the plugin (its methods stay) and saves it; file errors reach the caller.
    QCoro::Task<bool> save();

Q_SIGNALS:
    // Header rows were added or removed.
    void headersChanged();
    // The authorisation type or the place of its parameter changed.
    void authChanged();
    // A text field of the copy took a new value; its box already shows it.
    void fieldEdited();

private:
    WebapiPluginPtr _plugin;
    WebapiPluginPtr _tmpPlugin;
};

} // namespace tarnis
