/*
 * Runs one browser method through the operations of the shared BrowserControllerProxy. execute
 * finds the method's class by casting, reads the caller's parameters by the names of the method's
 * own ones, checks them and awaits the matching operation. Set, get and click are first turned
 * into scripts by JsCodeGenerator. Values come from the caller's list only; runtime values held by
 * the method are not consulted.
 */
#include "plugin/browser/BrowserPluginExecutor.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "plugin/browser/BrowserControllerProxy.h"
#include "plugin/browser/BrowserMethodClickElement.h"
#include "plugin/browser/BrowserMethodGetSection.h"
#include "plugin/browser/BrowserMethodGetValue.h"
#include "plugin/browser/BrowserMethodNavigator.h"
#include "plugin/browser/BrowserMethodSetValue.h"
#include "plugin/browser/BrowserMethodWaitElement.h"
#include "plugin/browser/JsCodeGenerator.h"

namespace tarnis {

namespace {

// The runtime value of the caller's parameter named like the method's parameter; nothing when there is none.
Value valueOf(const std::vector<WorkflowParamPtr>& params, const WorkflowParamPtr& methodParam)
{
    const auto param = PluginExecutor::paramWithName(params, methodParam->name);
    return param ? param->runtimeValue : Value();
}

// Gives nullopt both for an absent parameter and for a null value, so callers need a single check.
std::optional<std::string> textValueOf(const std::vector<WorkflowParamPtr>& params, const WorkflowParamPtr& methodParam)
{
    const Value value = valueOf(params, methodParam);
    if (value.is_null())
        return std::nullopt;
    return textOf(value);
}

} // namespace

// The arguments are taken by value, so they live in the coroutine frame and stay valid across the
// awaits. A throw in the body reaches the caller through the task when it is awaited.
QCoro::Task<PluginCallResult> BrowserPluginExecutor::execute(
    PluginMethodPtr method, std::vector<WorkflowParamPtr> params, WorkflowPluginPtr /*plugin*/)
{
    BrowserControllerProxy& proxy = BrowserControllerProxy::instance();
    // These three are required whichever method runs; waitForElement is checked only in the branch
    // that needs it.
    if (!proxy.loadUrl || !proxy.browserGetContent || !proxy.evaluateJavascript)
        throw Failure("浏览器未接入");

    if (auto navigator = std::dynamic_pointer_cast<BrowserMethodNavigator>(method)) {
        const auto url = textValueOf(params, navigator->url());
        if (!url || url->empty())
            throw Failure("缺少地址参数");
        co_return co_await proxy.loadUrl(*url);
    }

    if (auto section = std::dynamic_pointer_cast<BrowserMethodGetSection>(method)) {
        const auto path = textValueOf(params, section->elementPath());
        const Value type = valueOf(params, section->contentType());
        // The method's own "innerHtml" default does not apply here: a caller that passes no
        // content type gets this failure.
        if (!path || type.is_null())
            throw Failure("缺少参数");
        if (!type.is_string())
            throw ArgumentError("Unknown value: " + textOf(type));
        const HtmlContentType contentType = HtmlContentTypes::fromValue(type.get<std::string>());
        co_return co_await proxy.browserGetContent(*path, detectHtmlPathType(*path), contentType);
    }

    if (auto wait = std::dynamic_pointer_cast<BrowserMethodWaitElement>(method)) {
        if (!proxy.waitForElement)
            throw Failure("浏览器代理方法waitForElement未初始化");
        const auto path = textValueOf(params, wait->elementPath());
        const Value seconds = valueOf(params, wait->seconds());
        // A missing "seconds" counts as 0. For any other value int64Of must give an integer, or
        // the next check throws.
        const auto timeout = seconds.is_null() ? std::optional<std::int64_t>(0) : int64Of(seconds);
        if (!timeout)
            throw TypeFailure("等待时间必须是整数: " + textOf(seconds));
        if (!path)
            throw Failure("缺少参数");
        co_return co_await proxy.waitForElement(*path, detectHtmlPathType(*path), *timeout);
    }

    if (auto setValue = std::dynamic_pointer_cast<BrowserMethodSetValue>(method)) {
        const auto path = textValueOf(params, setValue->elementPath());
        const Value value = valueOf(params, setValue->value());
        // The type is checked before presence, so the number 5 gives a TypeFailure even without a
        // path. An empty string passes and can clear the element.
        if (!value.is_null() && !value.is_string())
            throw TypeFailure("元素值必须是文本: " + textOf(value));
        if (!path || value.is_null())
            throw Failure("元素路径，以及值必须指定");
        co_return co_await proxy.evaluateJavascript(
            JsCodeGenerator::genSetElementValueCode(*path, detectHtmlPathType(*path), value.get<std::string>()));
    }

    if (auto getValue = std::dynamic_pointer_cast<BrowserMethodGetValue>(method)) {
        const auto path = textValueOf(params, getValue->elementPath());
        if (!path)
            throw Failure("元素路径必须指定");
        co_return co_await proxy.evaluateJavascript(
            JsCodeGenerator::genGetElementValueCode(*path, detectHtmlPathType(*path)));
    }

    if (auto click = std::dynamic_pointer_cast<BrowserMethodClickElement>(method)) {
        const auto path = textValueOf(params, click->elementPath());
        if (!path)
            throw Failure("元素路径必须指定");
        const Value waitAjax = valueOf(params, click->waitAjax());
        if (!waitAjax.is_null() && !waitAjax.is_boolean())
            throw TypeFailure("waitAjax 必须是布尔值: " + textOf(waitAjax));
        // A missing value means false; the is_boolean test keeps get<bool>() from running on null.
        co_return co_await proxy.evaluateJavascript(JsCodeGenerator::genClickElementCode(
            *path, detectHtmlPathType(*path), waitAjax.is_boolean() && waitAjax.get<bool>()));
    }

    // A method of any other class yields a null Value instead of an error.
    co_return Value();
}

} // namespace tarnis
