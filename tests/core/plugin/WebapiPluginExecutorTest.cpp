#include "plugin/PluginExecutorFactory.h"
#include "plugin/http/WebapiPluginExecutor.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::LoopbackServer;
using tarnis::test::runTask;

namespace {

constexpr const char* kToken = "tok-3f9a2c";

class WebapiPluginExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.handleAll([this](const httplib::Request& request, httplib::Response& response) {
            const std::string& path = request.path;
            if (path == "/created") {
                response.status = 201;
                response.set_content("{}", "application/json");
            } else if (path == "/missing") {
                response.status = 404;
            } else if (path == "/text") {
                response.set_content("hello", "text/plain");
            } else if (path == "/array") {
                response.set_content("[1, 2.5, \"x\"]", "text/plain");
            } else if (path == "/echo-token") {
                response.set_content("rejected " + request.get_header_value("X-Key"), "text/plain");
            } else if (path == "/slow") {
                server.sleepUnlessStopping(std::chrono::seconds(10));
                response.set_content("{}", "application/json");
            } else {
                response.set_content(R"({"ok": true, "n": 1})", "application/json");
            }
        });
        server.start();
        configure();
    }

    void configure()
    {
        plugin = std::make_shared<WebapiPlugin>("plugin-1");
        plugin->setName("test");
        plugin->url = server.url();
        plugin->authParamName = "X-Key";
        plugin->setAuthParamValue(std::string(kToken));
        method = std::make_shared<WebapiMethod>(plugin->id(), "m", std::nullopt, "method-1");
        method->url = "/call";
        method->requestMethod = ApiRequestMethod::post;
    }

    WebapiMethodParamPtr addInput(WebParamLocation location, const std::string& name, DataType type,
        std::optional<std::string> defaultValue = std::nullopt, bool must = false)
    {
        auto param = std::make_shared<WebapiMethodParam>(
            location, name, type, ParamOptions{.defaultValue = std::move(defaultValue)}, must);
        method->inputParam->addSubParam(param);
        return param;
    }

    // A node's own copy of a method input, holding a value.
    static WorkflowParamPtr nodeParam(const WebapiMethodParamPtr& input, Value value)
    {
        auto copy = input->duplicate();
        copy->runtimeValue = std::move(value);
        return copy;
    }

    Value run(std::vector<WorkflowParamPtr> params = {})
    {
        return runTask(executor.call(method, std::move(params), plugin));
    }

    std::string failureOf(std::vector<WorkflowParamPtr> params = {})
    {
        try {
            run(std::move(params));
        } catch (const std::exception& error) {
            return failureText(error);
        }
        return "<no failure>";
    }

    LoopbackServer server;
    WebapiPluginExecutor executor;
    std::shared_ptr<WebapiPlugin> plugin;
    std::shared_ptr<WebapiMethod> method;
};

} // namespace

TEST_F(WebapiPluginExecutorTest, post_sendsJsonBodyTokenAndContentType)
{
    auto name = addInput(WebParamLocation::body, "name", DataType::typeString);
    addInput(WebParamLocation::body, "size", DataType::typeInteger, "3");
    plugin->header.push_back({"content-type", "text/plain"});

    const Value result = run({nodeParam(name, "茶")});
    EXPECT_EQ(result, Value::parse(R"({"ok": true, "n": 1})"));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/call");
    EXPECT_EQ(request.header("X-Key"), kToken);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.headers.count("Content-Type"), 1u);
    EXPECT_EQ(Value::parse(request.body), Value::parse(R"({"name": "茶", "size": 3})"));
}

TEST_F(WebapiPluginExecutorTest, address_joinedAsTextWithoutAddingOrRemovingSlashes)
{
    plugin->url = server.url("/");
    EXPECT_EQ(WebapiPluginExecutor::_requestAddress(*plugin, *method), server.url("//call"));

    plugin->url = server.url("/api");
    method->url = "call";
    run();
    EXPECT_EQ(server.lastRequest().path, "/apicall");
}

TEST_F(WebapiPluginExecutorTest, get_sendsQueryButNoBodyYetComputesBodyValues)
{
    method->requestMethod = ApiRequestMethod::get;
    auto q = addInput(WebParamLocation::query, "q", DataType::typeString);
    auto b = addInput(WebParamLocation::body, "b", DataType::typeString);
    plugin->authParamLocation = WebParamLocation::query;

    run({nodeParam(q, "a&b"), nodeParam(b, "ignored")});
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.param("q"), "a&b");
    EXPECT_EQ(request.param("X-Key"), kToken);
    EXPECT_FALSE(request.hasHeader("X-Key"));
    EXPECT_EQ(request.body, "");

    b->must = true;
    EXPECT_EQ(failureOf({nodeParam(q, "x")}), "执行 WebAPI 插件失败: 必需参数 b 未提供值");
}

TEST_F(WebapiPluginExecutorTest, headers_pluginHeaderBeatsTokenAndParamBeatsBoth)
{
    plugin->header.push_back({"X-Key", "from-plugin"});
    plugin->header.push_back({"X-Half", std::nullopt});
    run();
    EXPECT_EQ(server.lastRequest().header("X-Key"), "from-plugin");
    EXPECT_FALSE(server.lastRequest().hasHeader("X-Half"));

    auto header = addInput(WebParamLocation::header, "X-Key", DataType::typeInteger);
    run({nodeParam(header, "42")});
    EXPECT_EQ(server.lastRequest().header("X-Key"), "42");
}

TEST_F(WebapiPluginExecutorTest, tokenInBodyWithMultipart_joinsParamsInOneForm)
{
    plugin->authParamLocation = WebParamLocation::body;
    method->contentType = HttpRequestContentType::formData;
    auto a = addInput(WebParamLocation::body, "a", DataType::typeNumber);
    addInput(WebParamLocation::body, "note", DataType::typeString, "默认");

    run({nodeParam(a, "2.50")});
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(request.multipartFields,
        (std::map<std::string, std::string>{{"X-Key", kToken}, {"a", "2.5"}, {"note", "默认"}}));
}

TEST_F(WebapiPluginExecutorTest, urlEncoded_sendsTextFormOfValues)
{
    method->contentType = HttpRequestContentType::formUrlencoded;
    auto flag = addInput(WebParamLocation::body, "flag", DataType::typeBoolean);
    auto count = addInput(WebParamLocation::body, "count", DataType::typeInteger);

    run({nodeParam(flag, "TRUE"), nodeParam(count, "12a")});
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body, "flag=true&count=0");
}

TEST_F(WebapiPluginExecutorTest, buildRequestData_optionalUrlEncodedFieldWithoutValueIsEmptyText)
{
    plugin->authParamLocation = WebParamLocation::header;
    auto empty = std::make_shared<WebapiMethodParam>(
        WebParamLocation::body, "empty", DataType::typeString, ParamOptions{}, false);
    auto plain = std::make_shared<WorkflowParamWebapi>(
        WebParamLocation::body, "never", DataType::typeString, ParamOptions{.runtimeValue = "x"});
    const auto data = WebapiPluginExecutor::_buildRequestData(
        *plugin, {empty, plain}, HttpRequestContentType::formUrlencoded);
    ASSERT_TRUE(std::holds_alternative<Value>(data.body));
    EXPECT_EQ(std::get<Value>(data.body), Value::parse(R"({"empty": ""})"));
    EXPECT_TRUE(data.query.is_null());
}

TEST_F(WebapiPluginExecutorTest, convertValueType_byDataType)
{
    struct Case {
        const char* name;
        Value value;
        DataType type;
        Value expected;
    };
    const Case cases[] = {
        {"integer text with letters", "12a", DataType::typeInteger, 0},
        {"integer text", " 12 ", DataType::typeInteger, 12},
        {"decimal as integer", 3.5, DataType::typeInteger, 0},
        {"number text", "2.50", DataType::typeNumber, 2.5},
        {"number unparsable", "x", DataType::typeNumber, 0.0},
        {"boolean upper case", "TRUE", DataType::typeBoolean, true},
        {"boolean other", "yes", DataType::typeBoolean, false},
        {"string from integer", 7, DataType::typeString, "7"},
        {"object type gives text form", Value::parse(R"({"a": 1})"), DataType::typeObject, "{a: 1}"},
        {"absent stays absent", nullptr, DataType::typeInteger, nullptr},
    };
    for (const auto& c : cases) {
        const Value converted = WebapiPluginExecutor::_convertValueType(c.value, c.type);
        EXPECT_EQ(converted, c.expected) << c.name;
        EXPECT_EQ(converted.type(), c.expected.type()) << c.name;
    }
}

TEST_F(WebapiPluginExecutorTest, status201And404_failDifferently)
{
    method->url = "/created";
    EXPECT_EQ(failureOf(), "执行 WebAPI 插件失败: API 返回错误状态码: 201");
    method->url = "/missing";
    EXPECT_EQ(failureOf(), "执行 WebAPI 插件失败: API 请求失败: 服务器返回状态码 404 (Not Found)");
}

TEST_F(WebapiPluginExecutorTest, textResponses_decodedAsJsonOrFail)
{
    method->url = "/array";
    const Value list = run();
    EXPECT_EQ(list, Value::parse(R"([1, 2.5, "x"])"));

    method->url = "/text";
    const std::string text = failureOf();
    EXPECT_EQ(text.rfind("执行 WebAPI 插件失败: 响应数据解析失败: ", 0), 0u) << text;
    EXPECT_NE(text.find("parse error"), std::string::npos) << text;
}

TEST_F(WebapiPluginExecutorTest, slowServer_failsWithTimeout)
{
    WebapiPluginExecutor quick(std::chrono::milliseconds(300));
    method->url = "/slow";
    try {
        runTask(quick.call(method, {}, plugin));
        FAIL() << "expected a timeout";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text(), "执行 WebAPI 插件失败: API 请求失败: 请求超时（300 毫秒内未完成）");
    }
}

TEST_F(WebapiPluginExecutorTest, failureTexts_neverCarryTheToken)
{
    method->url = "/echo-token";
    const std::string echoed = failureOf();
    EXPECT_EQ(echoed.find(kToken), std::string::npos) << echoed;

    plugin->authParamLocation = WebParamLocation::query;
    plugin->url = "http://127.0.0.1:1";
    const std::string refused = failureOf();
    EXPECT_EQ(refused.rfind("执行 WebAPI 插件失败: API 请求失败: ", 0), 0u) << refused;
    EXPECT_EQ(refused.find(kToken), std::string::npos) << refused;
}

TEST_F(WebapiPluginExecutorTest, configurationChecks_inOrder)
{
    struct Case {
        const char* name;
        std::function<void(WebapiPlugin&, WebapiMethod&)> change;
        const char* expected;
    };
    const Case cases[] = {
        {"plugin address", [](WebapiPlugin& p, WebapiMethod&) { p.url = ""; }, "插件 URL 不能为空"},
        {"method path", [](WebapiPlugin&, WebapiMethod& m) { m.url = std::nullopt; }, "方法 URL 不能为空"},
        {"request method", [](WebapiPlugin&, WebapiMethod& m) { m.requestMethod = std::nullopt; }, "请求方法不能为空"},
        {"token name", [](WebapiPlugin& p, WebapiMethod&) { p.authParamName = ""; }, "Token 认证参数名不能为空"},
        {"token value", [](WebapiPlugin& p, WebapiMethod&) { p.setAuthParamValue(std::nullopt); },
            "Token 认证参数值不能为空"},
    };
    for (const auto& c : cases) {
        configure();
        c.change(*plugin, *method);
        EXPECT_EQ(failureOf(), std::string("执行 WebAPI 插件失败: ") + c.expected) << c.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebapiPluginExecutorTest, wrongKinds_failWithoutPrefix)
{
    auto otherPlugin = std::make_shared<WorkflowPlugin>();
    auto otherMethod = std::make_shared<PluginMethod>("p");
    auto failure = [&](PluginMethodPtr m, WorkflowPluginPtr p) {
        try {
            runTask(executor.execute(m, {}, p));
        } catch (const Failure& error) {
            return error.text();
        }
        return std::string("<no failure>");
    };
    EXPECT_EQ(failure(method, otherPlugin), "插件类型错误，期望 WebapiPlugin 但收到 WorkflowPlugin");
    EXPECT_EQ(failure(otherMethod, plugin), "方法类型错误，期望 WebapiMethod 但收到 PluginMethod");
}

TEST_F(WebapiPluginExecutorTest, factory_createsWebapiExecutorThatCalls)
{
    auto created = PluginExecutorFactory::createExecutor(PluginType::webapi);
    const auto result = runTask(created->execute(method, {}, plugin));
    ASSERT_TRUE(std::holds_alternative<Value>(result));
    EXPECT_EQ(std::get<Value>(result)["n"], 1);
}

TEST_F(WebapiPluginExecutorTest, headerWithLineBreakOrBadName_failsNamingItAndSendsNothing)
{
    struct Case {
        const char* name;
        std::function<std::vector<WorkflowParamPtr>()> setUp;
        std::string expected;
    };
    const std::string prefix = "执行 WebAPI 插件失败: API 请求失败: ";
    const std::string valueText = "\" 的值含有换行等控制字符，未发送请求";
    const Case cases[] = {
        {"token",
            [this] {
                plugin->setAuthParamValue(std::string(kToken) + "\r\nX-Injected: yes");
                return std::vector<WorkflowParamPtr>{};
            },
            prefix + "请求头 \"X-Key" + valueText},
        {"fixed plugin header",
            [this] {
                plugin->header.push_back({"X-Fixed", "a\nX-Injected: yes"});
                return std::vector<WorkflowParamPtr>{};
            },
            prefix + "请求头 \"X-Fixed" + valueText},
        {"header parameter from page text",
            [this] {
                auto title = addInput(WebParamLocation::header, "X-Title", DataType::typeString);
                return std::vector<WorkflowParamPtr>{nodeParam(title, "标题\r\nX-Injected: yes")};
            },
            prefix + "请求头 \"X-Title" + valueText},
        {"header name",
            [this] {
                plugin->header.push_back({"X-Injected: yes\r\nX-Fixed", "v"});
                return std::vector<WorkflowParamPtr>{};
            },
            prefix + "请求头名称 \"X-Injected: yes\\r\\nX-Fixed\" 无效（只能使用字母、数字和 !#$%&'*+-.^_`|~），未发送请求"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        const std::string text = failureOf(c.setUp());
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.find(kToken), std::string::npos);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebapiPluginExecutorTest, redirectToAnotherOrigin_leavesTokenBehind)
{
    // Repeats the query, as forwarding services do.
    auto forward = [](const httplib::Request& request, httplib::Response& response, const std::string& to) {
        const auto query = request.target.find('?');
        response.set_redirect(to + (query == std::string::npos ? "" : request.target.substr(query)), 307);
    };
    LoopbackServer other;
    other.handleAll([](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"ok": true})", "application/json");
    });
    other.start();
    LoopbackServer origin;
    origin.handleAll([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/away")
            forward(request, response, other.url("/landing"));
        else if (request.path == "/home")
            forward(request, response, origin.url("/landing"));
        else
            response.set_content(R"({"ok": true})", "application/json");
    });
    origin.start();
    // Goes before the servers, so that their stop does not wait for its open connections.
    WebapiPluginExecutor caller;

    struct Case {
        const char* name;
        WebParamLocation tokenAt;
        const char* path;
        LoopbackServer& landing;
        bool kept;
    };
    const Case cases[] = {
        {"header, same origin", WebParamLocation::header, "/home", origin, true},
        {"header, another port", WebParamLocation::header, "/away", other, false},
        {"query, same origin", WebParamLocation::query, "/home", origin, true},
        {"query, another port", WebParamLocation::query, "/away", other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        configure();
        plugin->url = origin.url();
        plugin->authParamLocation = c.tokenAt;
        method->url = c.path;
        EXPECT_EQ(runTask(caller.call(method, {}, plugin)), Value::parse(R"({"ok": true})"));
        const auto request = c.landing.lastRequest();
        EXPECT_EQ(request.path, "/landing");
        EXPECT_EQ(request.hasHeader("X-Key") || request.params.count("X-Key") > 0, c.kept);
    }
}
