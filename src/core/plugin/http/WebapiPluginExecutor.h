#pragma once

#include "plugin/PluginExecutor.h"
#include "plugin/http/HttpClient.h"
#include "plugin/http/WebapiMethod.h"
#include "plugin/http/WebapiPlugin.h"

#include <chrono>

namespace tarnis {

// The body and query of one request; the query is null when it has no entry.
struct WebapiRequestData {
    HttpBody body;
    Value query;
};

// Performs one call of a web API method: checks the configuration, merges the caller's parameters with the
// method's defaults, places each parameter and the token into headers, body or query, sends one request and returns
// the decoded response. Every failure after the two class checks reads "执行 WebAPI 插件失败: " + the inner text,
// with the token masked. Owns its HTTP client; not shared between calls.
class WebapiPluginExecutor final : public PluginExecutor {
public:
    explicit WebapiPluginExecutor(std::chrono::milliseconds transferTimeout = HttpClient::kDefaultTransferTimeout);

    QCoro::Task<PluginCallResult> execute(
        PluginMethodPtr method, std::vector<WorkflowParamPtr> params, WorkflowPluginPtr plugin) override;
    // `execute` with the response as a value.
    QCoro::Task<Value> call(PluginMethodPtr method, std::vector<WorkflowParamPtr> params, WorkflowPluginPtr plugin);

    HttpClient& client() { return _client; }

    // The steps of a call, in the order `call` uses them.
    static void _validateRequiredFields(const WebapiPlugin& plugin, const WebapiMethod& method);
    // Every required input of the method must be among the merged parameters.
    static void _validateRequiredParams(const WebapiMethod& method, const std::vector<WorkflowParamPtr>& params);
    // Header name → value: the token, then the plugin's headers, then header parameters; later names win.
    static Value _buildHeaders(const WebapiPlugin& plugin, const std::vector<WorkflowParamPtr>& params);
    static WebapiRequestData _buildRequestData(
        const WebapiPlugin& plugin, const std::vector<WorkflowParamPtr>& params, HttpRequestContentType contentType);
    static Value _getParamValue(const WebapiMethodParam& param);
    static Value _convertValueType(const Value& value, DataType dataType);
    static HttpBody _convertRequestBody(HttpBody body, HttpRequestContentType contentType);
    // The plugin's address immediately followed by the method's path; no separator is added or removed. (Qt's HTTP
    // layer merges a doubled slash in the path when it sends the request.)
    static std::string _requestAddress(const WebapiPlugin& plugin, const WebapiMethod& method);
    QCoro::Task<Value> _sendRequest(HttpBody body, HttpRequestContentType contentType, Value headers,
        const WebapiMethod& method, const WebapiPlugin& plugin, Value query);
    static Value _processResponse(const HttpResponse& response);

private:
    HttpClient _client;
};

} // namespace tarnis
