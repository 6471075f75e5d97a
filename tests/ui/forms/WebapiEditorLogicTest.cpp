// The controllers of the web API plugin and method editors, driven without their pages: every setter writes the
// private copy only, and says whether the form must be drawn anew.
#include "forms/WebapiMethodEditorLogic.h"
#include "forms/WebapiPluginEditorLogic.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnis;

// Runs a table of edits against one logic object and checks after each what reached the copy and
// which of three signals fired. Adding or removing a header emits headersChanged, moving the auth
// parameter emits authChanged, and plain text edits emit only fieldEdited.
TEST(WebapiPluginEditorLogic, settersWriteTheCopyOnly_andOnlyRowChangesRedraw)
{
    auto plugin = std::make_shared<WebapiPlugin>();
    plugin->setName(std::string("天气"));
    WebapiPluginEditorLogic logic(plugin);
    QSignalSpy headers(&logic, &WebapiPluginEditorLogic::headersChanged);
    QSignalSpy auth(&logic, &WebapiPluginEditorLogic::authChanged);
    QSignalSpy edited(&logic, &WebapiPluginEditorLogic::fieldEdited);
    const auto& tmp = logic.tmpPlugin();

    // One edit, a check that the copy now holds it, and the exact number of emissions expected
    // from each spy.
    struct Step {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> written;
        int headers, auth, edited;
    };
    // The order matters, because all steps share one copy: the key and value steps write to row 0,
    // which "add header" creates, and "remove header" empties the list again. Index 3 with a
    // single row present must change nothing and emit nothing.
    const Step steps[] = {
        {"name", [&] { logic.setName("天气预报"); }, [&] { return tmp->name() == "天气预报"; }, 0, 0, 1},
        {"description", [&] { logic.setDescription("七日"); }, [&] { return tmp->description == "七日"; }, 0, 0, 1},
        {"address", [&] { logic.setUrl("http://127.0.0.1:9"); }, [&] { return tmp->url == "http://127.0.0.1:9"; },
            0, 0, 1},
        {"add header", [&] { logic.addHeader(); }, [&] { return tmp->header.size() == 1; }, 1, 0, 0},
        {"header key", [&] { logic.setHeaderKey(0, "Accept"); }, [&] { return tmp->header[0].key == "Accept"; }, 0,
            0, 1},
        {"header value", [&] { logic.setHeaderValue(0, "text/json"); },
            [&] { return tmp->header[0].value == "text/json"; }, 0, 0, 1},
        {"header past the end", [&] { logic.setHeaderKey(3, "X"); }, [&] { return tmp->header.size() == 1; }, 0, 0,
            0},
        {"auth location", [&] { logic.setAuthParamLocation(WebParamLocation::query); },
            [&] { return tmp->authParamLocation == WebParamLocation::query; }, 0, 1, 0},
        {"auth name", [&] { logic.setAuthParamName("X-Key"); }, [&] { return tmp->authParamName == "X-Key"; }, 0, 0,
            1},
        {"token", [&] { logic.setAuthParamValue("sk-1"); }, [&] { return tmp->authParamValue() == "sk-1"; }, 0, 0,
            1},
        {"remove header", [&] { logic.removeHeader(0); }, [&] { return tmp->header.empty(); }, 1, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // The spies accumulate, so they are emptied before each edit to make the counts belong to
        // that step alone. Without this, "description" would see two fieldEdited emissions, its
        // own and the one from "name".
        headers.clear();
        auth.clear();
        edited.clear();
        step.edit();
        EXPECT_TRUE(step.written());
        EXPECT_EQ(headers.size(), step.headers);
        EXPECT_EQ(auth.size(), step.auth);
        EXPECT_EQ(edited.size(), step.edited);
    }
    EXPECT_EQ(plugin->name(), "天气") << "the plugin itself waits for the save";
    // The address is optional, so it is tested for a value before being dereferenced; an unset one
    // passes too.
    EXPECT_FALSE(plugin->url.has_value() && *plugin->url == "http://127.0.0.1:9");
    EXPECT_TRUE(logic.hasChanges());
}

// Separates the two signals of the method editor: changed for a new parameter row, fieldEdited for
// text typed into the method or into an existing row.
TEST(WebapiMethodEditorLogic, textSettersWriteTheCopyWithoutAskingForARedraw)
{
    auto plugin = std::make_shared<WebapiPlugin>();
    auto method = std::make_shared<WebapiMethod>(plugin->id(), "预报", "七日天气", "method-1");
    method->url = "/forecast";
    WebapiMethodEditorLogic logic(method, plugin);
    QSignalSpy redraw(&logic, &WebapiMethodEditorLogic::changed);
    QSignalSpy edited(&logic, &WebapiMethodEditorLogic::fieldEdited);
    const auto& tmp = logic.tmpMethod();

    logic.setName("预报2");
    logic.setDescription("十日");
    logic.setPath("/v2/forecast");
    EXPECT_EQ(tmp->name, "预报2");
    EXPECT_EQ(tmp->description, "十日");
    EXPECT_EQ(tmp->url, "/v2/forecast");
    EXPECT_EQ(method->name, "预报") << "the method itself waits for the save";
    EXPECT_EQ(method->url, "/forecast");

    logic.addInputParam();
    ASSERT_EQ(redraw.size(), 1) << "a new row is drawn";
    ASSERT_FALSE(tmp->inputs().empty());
    // The new row is taken from the end of the inputs and cast to the web API parameter type that
    // the setters below are given.
    auto input = std::dynamic_pointer_cast<WebapiMethodParam>(tmp->inputs().back());
    ASSERT_NE(input, nullptr);
    logic.setParamName(input, "city");
    logic.setParamDescription(input, "城市");
    logic.setDefaultValue(input, "北京");
    EXPECT_EQ(input->name, "city");
    EXPECT_EQ(input->description, "城市");
    EXPECT_EQ(input->defaultValue, "北京");
    // Clearing the box must reset the optional, not store an empty string, so "北京" is set first to
    // give it something to remove.
    logic.setDefaultValue(input, "");
    EXPECT_FALSE(input->defaultValue.has_value()) << "an empty box leaves no default";
    EXPECT_EQ(redraw.size(), 1) << "typing keeps the rows";
    // Three method setters plus four parameter setters, with setDefaultValue called twice, make
    // seven; addInputParam adds none.
    EXPECT_EQ(edited.size(), 7);
}
