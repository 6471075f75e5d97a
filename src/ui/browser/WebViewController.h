#pragma once

#include "json/Value.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string>

#include <QWebEngineView>

namespace tarnis {

// What evaluating a script gave: its settled value (null when it has none), or why there is none.
struct ScriptOutcome {
    bool ok = false;
    Value value;
    std::string error;
};

// The handle through which the browser operations drive one web view. Scripts run in the page's main world so that
// they see the page's globals.
class WebViewController final : public QObject {
    Q_OBJECT
public:
    // Becomes a child of the view and lives as long as it.
    explicit WebViewController(QWebEngineView* view);

    QWebEngineView* view() const { return _view; }

    void stopLoading();
    // The address the view shows, absent when it has none yet.
    std::optional<std::string> currentUrl() const;
    // Loads the address; one without a scheme is completed the way an address bar would.
    void loadUrl(const std::string& url);
    bool isLoading() const;

    // Evaluates the script and delivers its completion value decoded from JSON. A promise is awaited and gives the
    // value it settles with; a throw, a rejection or a value without JSON form give a failed outcome.
    QCoro::Task<ScriptOutcome> evaluateJavascript(std::string source);

    // How long a script may go without an answer before the page counts as stuck. A busy page can take long to
    // answer; a page that never does (a script looping for ever) is ended rather than waited on.
    std::chrono::milliseconds scriptTimeout() const { return _scriptTimeout; }
    void setScriptTimeout(std::chrono::milliseconds timeout) { _scriptTimeout = timeout; }

private:
    QPointer<QWebEngineView> _view;
    // Name of the hidden page global that holds the results of pending scripts; random per view.
    QString _slotsName;
    std::chrono::milliseconds _scriptTimeout{std::chrono::seconds(30)};
};

} // namespace tarnis
