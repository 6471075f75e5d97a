/*
 * Turns one configured web API method into a single HTTP request and the reply into a value.
 * `call` drives the rest: it casts the plugin and method, checks their settings, merges the
 * parameters, builds headers, query and body, then awaits `_sendRequest`, which passes the reply
 * to `_processResponse`. The settings check has to come first, because the builders replace a
 * missing token name or value with empty text instead of failing. The steps report trouble by
 * throwing; `call` catches the text, masks the secrets in it and throws it again under one prefix.
 */
#include "plugin/http/WebapiPluginExecutor.h"

#include "common/Failure.h"
#include "json/SecretMask.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "common/NumberText.h"

#include <QString>

#include <cmath>

namespace tarnis {

namespace {

constexpr const char* kContentType = "Content-Type";

// A string is used as it stands; the numbers and booleans that `_convertValueType` can produce go
// through `textOf`.
std::string fieldText(const Value& value)
{
    return value.is_string() ? value.get<std::string>() : textOf(value);
}

// HTTP header names ignore case, so "content-type" and "Content-Type" count as the same field.
bool sameHeaderName(const std::string& a, const char* b)
{
    return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

WebapiPluginExecutor::WebapiPluginExecutor(std::chrono::milliseconds transferTimeout)
    : _client(transferTimeout)
{
}

QCoro::Task<PluginCallResult> WebapiPluginExecutor::execute(
    PluginMethodPtr method, std::vector<WorkflowParamPtr> params, WorkflowPluginPtr plugin)
{
    co_return PluginCallResult(co_await call(std::move(method), std::move(params), std::move(plugin)));
}

// The arguments are taken by value so that they live in the coroutine frame until the call ends.
// `_sendRequest` holds the plugin and method by reference across its own suspension and depends on
// this.
QCoro::Task<Value> WebapiPluginExecutor::call(
    PluginMethodPtr method, std::vector<WorkflowParamPtr> params, WorkflowPluginPtr plugin)
{
    auto webPlugin = std::dynamic_pointer_cast<WebapiPlugin>(plugin);
    // The cast gives null both for a null pointer and for another class; the message tells the two
    // apart.
    if (!webPlugin)
        throw Failure("插件类型错误，期望 WebapiPlugin 但收到 " + (plugin ? plugin->className() : std::string("Null")));
    auto webMethod = std::dynamic_pointer_cast<WebapiMethod>(method);
    if (!webMethod)
        throw Failure("方法类型错误，期望 WebapiMethod 但收到 " + (method ? method->className() : std::string("Null")));

    // Success leaves through the co_return inside the try, so the code after the catch runs only
    // on failure. Just the text is kept, to be masked before it is thrown again.
    std::string failure;
    try {
        _validateRequiredFields(*webPlugin, *webMethod);
        const auto list = mergeParams(webMethod->inputs(), params);
        _validateRequiredParams(*webMethod, list);
        Value headers = _buildHeaders(*webPlugin, list);
        WebapiRequestData data = _buildRequestData(*webPlugin, list, webMethod->contentType);
        co_return co_await _sendRequest(std::move(data.body), webMethod->contentType, std::move(headers), *webMethod,
            *webPlugin, std::move(data.query));
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    std::vector<std::optional<std::string>> secrets = webPlugin->secretValues();
    // The method may be a copy the plugin does not list (the editor's trial call).
    for (const auto& param : params) {
        if (auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(param); methodParam && methodParam->secret)
            secrets.push_back(methodParam->defaultValue);
    }
    // The caller may have passed only some of the inputs, so the secret defaults of the method's
    // own inputs are gathered as well.
    for (const auto& input : webMethod->inputs()) {
        if (auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(input); methodParam && methodParam->secret)
            secrets.push_back(methodParam->defaultValue);
    }
    throw Failure("执行 WebAPI 插件失败: " + maskSecrets(failure, secrets));
}

void WebapiPluginExecutor::_validateRequiredFields(const WebapiPlugin& plugin, const WebapiMethod& method)
{
    if (!plugin.url || plugin.url->empty())
        throw Failure("插件 URL 不能为空");
    if (!method.url || method.url->empty())
        throw Failure("方法 URL 不能为空");
    if (!method.requestMethod)
        throw Failure("请求方法不能为空");
    if (plugin.authType == WebapiAuthType::token) {
        if (!plugin.authParamName || plugin.authParamName->empty())
            throw Failure("Token 认证参数名不能为空");
        // An unreadable token also reads as absent, so this test must precede the one for an empty
        // value, or the user would be told the token is empty rather than undecipherable.
        if (plugin.authParamValueUnreadable())
            throw Failure("Token 认证参数值无法解密（可能由其他用户保存），请在插件设置中重新填写");
        if (!plugin.authParamValue() || plugin.authParamValue()->empty())
            throw Failure("Token 认证参数值不能为空");
    }
}

void WebapiPluginExecutor::_validateRequiredParams(
    const WebapiMethod& method, const std::vector<WorkflowParamPtr>& params)
{
    // This looks for presence by name only. A required input that is in the list but holds no
    // value passes here and is stopped later by `_getParamValue`.
    for (const auto& input : method.inputs()) {
        auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(input);
        if (methodParam && methodParam->must && !paramWithName(params, methodParam->name)) {
            if (methodParam->secretUnreadable())
                throw Failure("参数 " + methodParam->name + " 的默认值无法解密（可能由其他用户保存），请在方法中重新填写");
            throw Failure("必需参数 " + methodParam->name + " 未提供值");
        }
    }
}

Value WebapiPluginExecutor::_buildHeaders(const WebapiPlugin& plugin, const std::vector<WorkflowParamPtr>& params)
{
    Value headers = Value::object();
    if (plugin.authType == WebapiAuthType::token && plugin.authParamLocation == WebParamLocation::header)
        headers[plugin.authParamName.value_or("")] = plugin.authParamValue().value_or("");
    for (const auto& entry : plugin.header) {
        if (entry.key && entry.value)
            headers[*entry.key] = *entry.value;
    }
    // An optional parameter without value stores null here, replacing an entry of the same name
    // set above. `_sendRequest` then drops it: a fixed header X-A with "1" and an empty parameter
    // X-A result in no X-A at all.
    for (const auto& param : params) {
        auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(param);
        if (methodParam && methodParam->location == WebParamLocation::header)
            headers[methodParam->name] = _getParamValue(*methodParam);
    }
    return headers;
}

WebapiRequestData WebapiPluginExecutor::_buildRequestData(
    const WebapiPlugin& plugin, const std::vector<WorkflowParamPtr>& params, HttpRequestContentType contentType)
{
    WebapiRequestData data;
    data.query = Value::object();
    if (plugin.authType == WebapiAuthType::token) {
        const std::string name = plugin.authParamName.value_or("");
        const std::string value = plugin.authParamValue().value_or("");
        // The token goes in before the parameters, so a query parameter of the same name
        // overwrites it.
        if (plugin.authParamLocation == WebParamLocation::query)
            data.query[name] = value;
        else if (plugin.authParamLocation == WebParamLocation::body)
            data.body = Value{{name, value}};
    }
    for (const auto& param : params) {
        auto methodParam = std::dynamic_pointer_cast<WebapiMethodParam>(param);
        if (!methodParam)
            continue;
        // Computed for every location, so a required parameter without value fails even where nothing is sent.
        Value value = _getParamValue(*methodParam);
        if (methodParam->location == WebParamLocation::query) {
            data.query[methodParam->name] = std::move(value);
        } else if (methodParam->location == WebParamLocation::body) {
            // The first body parameter chooses the container, unless a body token has already made
            // it an object. With form data, a token t and a parameter a are then collected as an
            // object with both entries, and `_convertRequestBody` turns it into a form at the end;
            // without the token the form is filled directly.
            if (std::holds_alternative<std::monostate>(data.body)) {
                if (contentType == HttpRequestContentType::formData)
                    data.body = MultipartForm{};
                else
                    data.body = Value::object();
            }
            if (auto* form = std::get_if<MultipartForm>(&data.body))
                form->add(methodParam->name, textOf(value));
            else
                std::get<Value>(data.body)[methodParam->name] = std::move(value);
        }
    }
    data.body = _convertRequestBody(std::move(data.body), contentType);
    if (data.query.empty())
        data.query = nullptr;
    return data;
}

Value WebapiPluginExecutor::_getParamValue(const WebapiMethodParam& param)
{
    // The runtime value wins whenever it is not null. An empty string given at run time is
    // therefore kept, and does not fall back to the default.
    Value value = param.runtimeValue;
    // A stored default reads back as "" when there was none, so an empty default counts as none.
    if (value.is_null() && param.defaultValue && !param.defaultValue->empty())
        value = *param.defaultValue;
    if (value.is_null()) {
        if (param.secretUnreadable())
            throw Failure("参数 " + param.name + " 的默认值无法解密（可能由其他用户保存），请在方法中重新填写");
        if (param.must)
            throw Failure("必需参数 " + param.name + " 未提供值");
        return nullptr;
    }
    return _convertValueType(value, param.valueType);
}

// Text that does not parse gives 0 for the two numeric types instead of an error, so a mistyped
// number still produces a request.
Value WebapiPluginExecutor::_convertValueType(const Value& value, DataType dataType)
{
    if (value.is_null())
        return nullptr;
    try {
        switch (dataType) {
        case DataType::typeNumber: {
            const auto parsed = parseDecimalText(textOf(value));
            // JSON has no NaN or infinity.
            return parsed && std::isfinite(*parsed) ? *parsed : 0.0;
        }
        case DataType::typeInteger:
            return parseIntText(textOf(value)).value_or(0);
        // Only "true" in whatever case gives true; "1" and "yes" give false.
        case DataType::typeBoolean:
            return QString::fromStdString(textOf(value)).toLower() == "true";
        // The remaining types become text, so a structured value ends up in a JSON body as a
        // string member, not as nested JSON.
        default:
            return textOf(value);
        }
    } catch (const std::exception& error) {
        throw Failure("参数类型转换失败: " + failureText(error));
    }
}

HttpBody WebapiPluginExecutor::_convertRequestBody(HttpBody body, HttpRequestContentType contentType)
{
    // An absent body and a form that is already built pass through untouched; only a JSON value
    // needs conversion.
    auto* value = std::get_if<Value>(&body);
    if (!value)
        return body;
    switch (contentType) {
    case HttpRequestContentType::formUrlencoded:
        if (value->is_object()) {
            Value texts = Value::object();
            // Form fields carry text only, so null becomes an empty field and other values their
            // text.
            for (const auto& [key, entry] : value->items())
                texts[key] = entry.is_null() ? std::string() : textOf(entry);
            return texts;
        }
        return body;
    case HttpRequestContentType::formData:
        if (value->is_object()) {
            MultipartForm form;
            for (const auto& [key, entry] : value->items())
                form.add(key, textOf(entry));
            return form;
        }
        return body;
    case HttpRequestContentType::json:
        if (value->is_object() || value->is_array())
            return body;
        // A bare value is replaced by its serialized JSON text, for example the number 5 by the
        // string "5". `_buildRequestData` itself only produces objects.
        return Value(value->dump());
    }
    return body;
}

std::string WebapiPluginExecutor::_requestAddress(const WebapiPlugin& plugin, const WebapiMethod& method)
{
    return plugin.url.value_or("") + method.url.value_or("");
}

QCoro::Task<Value> WebapiPluginExecutor::_sendRequest(HttpBody body, HttpRequestContentType contentType,
    Value headers, const WebapiMethod& method, const WebapiPlugin& plugin, Value query)
{
    const std::string address = _requestAddress(plugin, method);
    HttpFields requestHeaders;
    for (const auto& [name, value] : headers.items()) {
        // A header without value is left out rather than sent as "null".
        if (!value.is_null() && !sameHeaderName(name, kContentType))
            requestHeaders.emplace_back(name, fieldText(value));
    }
    // Any configured Content-Type was skipped in the loop above, so exactly one is sent and it
    // matches the format the body was converted to.
    requestHeaders.emplace_back(kContentType, HttpRequestContentTypes::value(contentType));
    HttpFields queryFields;
    if (query.is_object()) {
        // Unlike a header, a query entry without value is still sent, with empty text.
        for (const auto& [name, value] : query.items())
            queryFields.emplace_back(name, value.is_null() ? std::string() : fieldText(value));
    }

    // The token stays with the plugin's own origin when a redirect leads elsewhere.
    RequestCredentials credentials;
    // Only the names are handed over, since the values are already among the headers or query
    // fields. A token in the body is not listed.
    if (plugin.authType == WebapiAuthType::token && plugin.authParamName) {
        if (plugin.authParamLocation == WebParamLocation::header)
            credentials.headers.push_back(*plugin.authParamName);
        else if (plugin.authParamLocation == WebParamLocation::query)
            credentials.query.push_back(*plugin.authParamName);
    }

    HttpResponse response;
    try {
        // The task is made before the co_await: g++ 12 destroys temporaries inside a co_await expression twice.
        auto sending = method.requestMethod == ApiRequestMethod::get
            ? _client.get(address, std::move(requestHeaders), std::move(queryFields), std::move(credentials))
            : _client.post(
                address, std::move(requestHeaders), std::move(queryFields), std::move(body), std::move(credentials));
        response = co_await std::move(sending);
    } catch (const HttpRequestError& error) {
        throw Failure("API 请求失败: " + error.text());
    }
    co_return _processResponse(response);
}

Value WebapiPluginExecutor::_processResponse(const HttpResponse& response)
{
    // Only 200 counts as success: 201 or 204 also ends in a failure, and its text holds the status
    // but not the body.
    if (response.status != 200)
        throw Failure("API 返回错误状态码: " + std::to_string(response.status));
    // Content that is not text is returned as the client delivered it; text must parse as JSON,
    // otherwise the call fails.
    if (!response.isText || !response.body.is_string())
        return response.body;
    try {
        return parseForeignJson(response.body.get_ref<const std::string&>());
    } catch (const std::exception& error) {
        throw Failure("响应数据解析失败: " + std::string(error.what()));
    }
}

} // namespace tarnis
