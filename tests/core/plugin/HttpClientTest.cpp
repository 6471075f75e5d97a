#include "plugin/http/HttpClient.h"

#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnis;
using tarnis::test::LoopbackServer;
using tarnis::test::runTask;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.handleAll([this](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/slow") {
                server.sleepUnlessStopping(std::chrono::seconds(10));
                response.set_content("{}", "application/json");
            } else if (request.path == "/missing") {
                response.status = 404;
                response.set_content("no such thing", "text/plain");
            } else if (request.path == "/text") {
                response.set_content("plain words", "text/plain");
            } else if (request.path == "/badjson") {
                response.set_content("{not json", "application/json");
            } else if (request.path == "/to-file") {
                response.set_redirect("file:///etc/hostname");
            } else if (request.path == "/moved") {
                response.set_redirect("/target?x=1");
            } else {
                response.set_content(R"({"ok":1,"list":[1.5]})", "application/json; charset=utf-8");
            }
        });
        server.start();
    }

    HttpResponse get(const std::string& path, HttpFields headers = {}, HttpFields query = {})
    {
        return runTask(client.get(server.url(path), std::move(headers), std::move(query)));
    }

    std::string failureOf(QCoro::Task<HttpResponse> task)
    {
        try {
            runTask(std::move(task));
        } catch (const HttpRequestError& error) {
            return error.text();
        }
        return "no failure";
    }

    LoopbackServer server;
    HttpClient client;
};

} // namespace

TEST_F(HttpClientTest, get_sendsHeadersAndEncodedQueryAfterExistingQuery)
{
    get("/echo?keep=1", {{"X-Key", "v 1"}}, {{"a b", "x&y=z+1"}, {"empty", ""}, {"中", "文"}});
    const auto request = server.lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("X-Key"), "v 1");
    EXPECT_EQ(request.param("keep"), "1");
    EXPECT_EQ(request.param("a b"), "x&y=z+1");
    EXPECT_EQ(request.params.count("empty"), 1u);
    EXPECT_EQ(request.param("empty"), "");
    EXPECT_EQ(request.param("中"), "文");
}

TEST_F(HttpClientTest, response_decodedOnlyWhenDeclaredJsonAndValid)
{
    const auto json = get("/echo");
    EXPECT_FALSE(json.isText);
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.body.dump(), R"({"ok":1,"list":[1.5]})");

    const auto text = get("/text");
    EXPECT_TRUE(text.isText);
    EXPECT_EQ(text.body, "plain words");

    const auto bad = get("/badjson");
    EXPECT_TRUE(bad.isText);
    EXPECT_EQ(bad.body, "{not json");
}

TEST_F(HttpClientTest, post_encodesBodyByContentType)
{
    const Value map = {{"name", "a b"}, {"n", 1}};
    runTask(client.post(server.url("/p"), {{"Content-Type", "application/json"}}, {}, map));
    EXPECT_EQ(server.lastRequest().body, R"({"name":"a b","n":1})");

    runTask(client.post(
        server.url("/p"), {{"Content-Type", "application/x-www-form-urlencoded"}}, {}, Value{{"k", "x&y"}, {"e", ""}}));
    auto request = server.lastRequest();
    EXPECT_EQ(request.body, "k=x%26y&e=");
    EXPECT_EQ(request.param("k"), "x&y");

    runTask(client.post(server.url("/p"), {{"Content-Type", "application/json"}}, {}, Value("raw text")));
    EXPECT_EQ(server.lastRequest().body, "raw text");
}

TEST_F(HttpClientTest, post_multipartFormCarriesBoundaryAndFields)
{
    MultipartForm form;
    form.add("token", "secret-1");
    form.add("say \"hi\"", "你好");
    runTask(client.post(server.url("/upload"), {{"content-type", "multipart/form-data"}}, {}, form));
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(request.headers.count("Content-Type"), 1u);
    EXPECT_EQ(request.multipartFields.at("token"), "secret-1");
    EXPECT_EQ(request.multipartFields.at("say %22hi%22"), "你好");
}

TEST_F(HttpClientTest, statusOutsideSuccessRange_rejectedWithoutQueryInMessage)
{
    try {
        runTask(client.get(server.url("/missing"), {}, {{"token", "s3cret"}}));
        FAIL() << "expected a rejection";
    } catch (const HttpRequestError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(error.text(), "服务器返回状态码 404 (Not Found)");
    }
}

TEST_F(HttpClientTest, transportFailure_messageNamesNoSecret)
{
    const std::string refused = "http://127.0.0.1:1/path";
    const std::string text = failureOf(client.get(refused, {}, {{"token", "s3cret"}}));
    EXPECT_NE(text, "no failure");
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(HttpClientTest, slowServer_failsWithTimeout)
{
    client.setTransferTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(failureOf(client.get(server.url("/slow"), {}, {})), "请求超时（300 毫秒内未完成）");
}

TEST_F(HttpClientTest, redirect_followedOnSameScheme)
{
    const auto response = get("/moved");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(server.lastRequest().path, "/target");
}

TEST_F(HttpClientTest, redirectToLocalFile_refused)
{
    EXPECT_EQ(failureOf(client.get(server.url("/to-file"), {}, {})), "服务器重定向到不安全或不支持的地址，已拒绝");
}

TEST_F(HttpClientTest, nonHttpScheme_refused)
{
    EXPECT_EQ(failureOf(client.get("file:///etc/hostname", {}, {})),
        "不支持的地址: file:///etc/hostname（仅支持 http 和 https）");
}
