#include "browser/WebViewController.h"

#include "common/Guid.h"
#include "plugin/browser/JsCodeGenerator.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <memory>

namespace tarnis {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollTimeout = 10s;
constexpr auto kPollInterval = 100ms;
constexpr int kMaxUnansweredPolls = 3;

// Carries the answer of one runJavaScript call to the coroutine awaiting it.
class ScriptAnswer final : public QObject {
    Q_OBJECT
public:
    void deliver(const QVariant& value)
    {
        if (_delivered)
            return;
        _delivered = true;
        _value = value;
        Q_EMIT delivered();
    }
    bool isDelivered() const { return _delivered; }
    const QVariant& value() const { return _value; }

Q_SIGNALS:
    void delivered();

private:
    bool _delivered = false;
    QVariant _value;
};

// Runs a script once; absent when no answer came in time or the page is gone.
QCoro::Task<std::optional<QVariant>> runOnce(QPointer<QWebEnginePage> page, QString source,
    std::chrono::milliseconds timeout)
{
    if (!page)
        co_return std::nullopt;
    auto answer = std::make_unique<ScriptAnswer>();
    QPointer<ScriptAnswer> target(answer.get());
    page->runJavaScript(source, QWebEngineScript::MainWorld, [target](const QVariant& value) {
        if (target)
            target->deliver(value);
    });
    if (!answer->isDelivered())
        co_await qCoro(answer.get(), &ScriptAnswer::delivered, timeout);
    if (!answer->isDelivered())
        co_return std::nullopt;
    co_return answer->value();
}

// A page that has not answered a script for the whole timeout is stuck (a script looping for ever, say): its
// renderer process is ended, so that the view can load the next page in a fresh one instead of queueing behind it.
ScriptOutcome stuckPage(QPointer<QWebEnginePage> page, const char* error)
{
    if (page) {
        const qint64 pid = page->renderProcessPid();
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    return ScriptOutcome{false, nullptr, error};
}

QString jsText(const std::string& text)
{
    return QString::fromStdString(JsCodeGenerator::escapeForSingleQuotes(text));
}

// Wraps a script so that its value comes back as JSON text: at once when it is settled, otherwise it is stored in
// the page under the call's id when the promise settles. `evaluated` is the expression that runs the script.
QString wrapScript(const QString& slotsName, const QString& id, const QString& evaluated)
{
    return QStringLiteral(R"js((function() {
  const name = '%1';
  if (!Object.prototype.hasOwnProperty.call(window, name)) {
    Object.defineProperty(window, name, { value: Object.create(null) });
  }
  const slots = window[name];
  const id = '%2';
  const settle = (ok, v) => {
    try {
      return JSON.stringify(ok ? { ok: true, value: v }
                               : { ok: false, error: String(v && v.message !== undefined ? v.message : v) });
    } catch (e) {
      return JSON.stringify({ ok: false, error: 'The value has no JSON form' });
    }
  };
  let value;
  try {
    value = %3;
    if (value !== null && (typeof value === 'object' || typeof value === 'function')
        && typeof value.then === 'function') {
      slots[id] = null;
      Promise.resolve(value).then(v => { slots[id] = settle(true, v); }, e => { slots[id] = settle(false, e); });
      return '{"pending":true}';
    }
  } catch (e) {
    if (e instanceof EvalError) {
      return '{"evalBlocked":true}';
    }
    return settle(false, e);
  }
  return settle(true, value);
})())js")
        .arg(slotsName, id, evaluated);
}

QString pollScript(const QString& slotsName, const QString& id)
{
    return QStringLiteral(R"js((function() {
  const slots = window['%1'];
  if (!slots || !(('%2') in slots)) {
    return '{"ok":false,"error":"The page changed before the script finished"}';
  }
  const result = slots['%2'];
  if (result === null) {
    return '{"pending":true}';
  }
  delete slots['%2'];
  return result;
})())js")
        .arg(slotsName, id);
}

enum class Answer { settled, pending, evalBlocked };

// Decodes one JSON answer of the wrapper or the poll.
Answer decode(const QVariant& answer, ScriptOutcome& outcome)
{
    if (answer.typeId() != QMetaType::QString) {
        outcome = {false, nullptr, "The script did not run"};
        return Answer::settled;
    }
    const Value parsed = Value::parse(answer.toString().toStdString(), nullptr, false);
    if (!parsed.is_object()) {
        outcome = {false, nullptr, "The script's answer is not JSON"};
        return Answer::settled;
    }
    if (parsed.contains("pending"))
        return Answer::pending;
    if (parsed.contains("evalBlocked"))
        return Answer::evalBlocked;
    if (field(parsed, "ok") == true) {
        outcome = {true, field(parsed, "value"), {}};
    } else {
        const Value& error = field(parsed, "error");
        outcome = {false, nullptr, error.is_string() ? error.get<std::string>() : "Script error"};
    }
    return Answer::settled;
}

QCoro::Task<ScriptOutcome> awaitPending(
    QPointer<QWebEnginePage> page, QString slotsName, QString id, std::chrono::milliseconds timeout)
{
    const QString poll = pollScript(slotsName, id);
    int unanswered = 0;
    while (true) {
        co_await QCoro::sleepFor(kPollInterval);
        if (!page)
            co_return ScriptOutcome{false, nullptr, "The web view was closed"};
        const auto pollTimeout = std::min<std::chrono::milliseconds>(timeout, kPollTimeout);
        const std::optional<QVariant> answer = co_await runOnce(page, poll, pollTimeout);
        if (!answer) {
            if (++unanswered >= kMaxUnansweredPolls)
                co_return stuckPage(page, "The page stopped answering");
            continue;
        }
        unanswered = 0;
        ScriptOutcome outcome;
        if (decode(*answer, outcome) == Answer::settled)
            co_return outcome;
    }
}

// The script as an expression: without the blanks and semicolons that end it.
std::string trimmedExpression(std::string source)
{
    while (!source.empty() && (std::isspace(static_cast<unsigned char>(source.back())) || source.back() == ';'))
        source.pop_back();
    return source;
}

QCoro::Task<ScriptOutcome> evaluateIn(
    QPointer<QWebEnginePage> page, QString slotsName, std::string source, std::chrono::milliseconds timeout)
{
    const QString id = QString::fromStdString(genGUIDStr());
    // An indirect eval gives the completion value of any script, exactly as the engine itself would. Pages whose
    // content security policy forbids eval get the script as one expression instead.
    const QString forms[] = {
        wrapScript(slotsName, id, "(0, eval)('" + jsText(source) + "')"),
        wrapScript(slotsName, id, "(\n" + QString::fromStdString(trimmedExpression(source)) + "\n)"),
    };
    for (const QString& form : forms) {
        const std::optional<QVariant> answer = co_await runOnce(page, form, timeout);
        if (!answer)
            co_return stuckPage(page, "The web view did not answer");
        ScriptOutcome outcome;
        switch (decode(*answer, outcome)) {
        case Answer::settled:
            co_return outcome;
        case Answer::pending:
            co_return co_await awaitPending(page, slotsName, id, timeout);
        case Answer::evalBlocked:
            break;
        }
    }
    co_return ScriptOutcome{false, nullptr, "The script did not run"};
}

} // namespace

WebViewController::WebViewController(QWebEngineView* view)
    : QObject(view)
    , _view(view)
    , _slotsName(QStringLiteral("__tarnis_%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar('0')))
{
}

void WebViewController::stopLoading()
{
    if (_view)
        _view->stop();
}

std::optional<std::string> WebViewController::currentUrl() const
{
    if (!_view)
        return std::nullopt;
    const QUrl url = _view->url();
    if (url.isEmpty())
        return std::nullopt;
    return url.toString().toStdString();
}

void WebViewController::loadUrl(const std::string& url)
{
    if (_view)
        _view->load(QUrl::fromUserInput(QString::fromStdString(url)));
}

bool WebViewController::isLoading() const
{
    return _view && _view->page()->isLoading();
}

QCoro::Task<ScriptOutcome> WebViewController::evaluateJavascript(std::string source)
{
    QPointer<QWebEnginePage> page = _view ? _view->page() : nullptr;
    return evaluateIn(page, _slotsName, std::move(source), _scriptTimeout);
}

} // namespace tarnis

#include "WebViewController.moc"
