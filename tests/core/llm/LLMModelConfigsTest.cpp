/*
 * Drives a store of model configurations through save and load and compares what ends up in
 * models/models.mdl with what comes back. The store is given no path; a TempAppDir is declared
 * before it, and the file then appears below that directory. Tests either write the file by hand
 * and load it, or fill a store in memory and save it, and often let a second store read the result
 * so that nothing cached in the first can hide a mistake. Three outcomes of load are kept apart:
 * true for content it accepts, false for a missing file, and a Failure for content it cannot read.
 * A save can succeed and still leave a message in lastProblem.
 */
#include "common/Failure.h"
#include "files/FileIO.h"
#include "llm/ChatDeepseek.h"
#include "llm/LLMModelConfigs.h"
#include "security/SecretProtector.h"
#include "support/ChatTestServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>


using namespace tarnis;

namespace {

std::string modelsFile(const test::TempAppDir& dir)
{
    return dir.file("models/models.mdl");
}

void writeModels(const test::TempAppDir& dir, const std::string& text)
{
    // The directory is made first because no store has run yet in a fresh temporary directory.
    QDir().mkpath(QString::fromStdString(dir.file("models")));
    writeTextFileAtomically(modelsFile(dir), text);
}

// Files next to models.mdl whose name starts with "models.mdl.corrupt-".
QStringList keptAside(const test::TempAppDir& dir)
{
    // entryList returns bare file names, so callers put "models/" in front before reading one.
    return QDir(QString::fromStdString(dir.file("models")))
        .entryList({QStringLiteral("models.mdl.corrupt-*")}, QDir::Files);
}

} // namespace

TEST(LLMModelConfigs, saveNewConfig_writesNullsInKeyOrderAndLoadsBack)
{
    test::TempAppDir dir;
    LLMModelConfigs store;
    auto config = store.newConfig();
    // The id is there as soon as newConfig returns; it does not wait for a save.
    EXPECT_EQ(config->id.size(), 36u);
    ASSERT_TRUE(store.save()) << store.lastProblem();

    // The whole text is compared, so key order, the lack of blanks and the nulls for unset fields
    // are all fixed by this test. The literal is cut in two only to splice in the generated id.
    EXPECT_EQ(readTextFile(modelsFile(dir)),
        R"({"configs":[{"id":")" + config->id +
            R"(","name":"未命名","apiKey":null,"developer":null,"baseUrl":null,"iv":null}]})");

    LLMModelConfigs loaded;
    EXPECT_TRUE(loaded.load());
    ASSERT_EQ(loaded.configs.size(), 1u);
    EXPECT_EQ(loaded.configs[0]->id, config->id);
    EXPECT_EQ(loaded.configs[0]->name, "未命名");
    EXPECT_FALSE(loaded.configs[0]->developer);
    EXPECT_FALSE(loaded.configs[0]->apiKey);
    // This compares pointers, not contents: the lookup hands out the object in the list, so a
    // change made through it is part of the next save.
    EXPECT_EQ(loaded.configWithId(config->id), loaded.configs[0]);
    EXPECT_EQ(loaded.configWithId("other"), nullptr);
}

TEST(LLMModelConfigs, load_readsLenientlyAndSkipsNonObjects)
{
    test::TempAppDir dir;
    // Of the six array entries, 7, "x", null and [1] are not objects and are dropped without an
    // error. The two objects keep their order and become entries 0 and 1 of the list.
    writeModels(dir, R"({"configs":[7,{"id":"a","name":"甲","developer":"deepseek","baseUrl":"http://h/v1","iv":12},)"
                     R"("x",null,{"name":null},[1]]})");
    LLMModelConfigs store;
    ASSERT_TRUE(store.load());
    ASSERT_EQ(store.configs.size(), 2u);
    const auto& first = *store.configs[0];
    EXPECT_EQ(first.id, "a");
    EXPECT_EQ(first.name, "甲");
    EXPECT_EQ(first.developer, LLMDeveloper::deepseek);
    EXPECT_EQ(first.baseUrl, "http://h/v1");
    EXPECT_EQ(first.iv, "12") << "iv is read leniently as text";
    const auto& second = *store.configs[1];
    EXPECT_EQ(second.id.size(), 36u) << "a missing id is generated";
    // The fallback text comes from displayName alone; the name itself stays unset, so a missing
    // name can be told from one that was typed in.
    EXPECT_FALSE(second.name);
    EXPECT_EQ(second.displayName(), "未命名");

    // Written back in key order, iv unchanged as text.
    EXPECT_EQ(first.toJson().dump(),
        R"({"id":"a","name":"甲","apiKey":null,"developer":"deepseek","baseUrl":"http://h/v1","iv":"12"})");
}

TEST(LLMModelConfigs, load_withoutConfigsArray_givesEmptyList)
{
    for (const char* text : {R"({})", R"({"configs":5})", R"({"configs":null})"}) {
        test::TempAppDir dir;
        writeModels(dir, text);
        LLMModelConfigs store;
        // An entry is added before loading so that an empty list afterwards proves that load
        // replaced the list. Without it, a load that did nothing would pass too.
        store.newConfig();
        EXPECT_TRUE(store.load()) << text;
        EXPECT_TRUE(store.configs.empty()) << text;
    }
}

TEST(LLMModelConfigs, load_missingFile_keepsListAndCreatesDirectory)
{
    test::TempAppDir dir;
    LLMModelConfigs store;
    auto config = store.newConfig();
    // A missing file is reported by false, not by an exception, and the list in memory survives.
    // The directory is created on the way, although nothing was read.
    EXPECT_FALSE(store.load());
    ASSERT_EQ(store.configs.size(), 1u);
    EXPECT_EQ(store.configs[0], config);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.file("models"))).isDir());
}

TEST(LLMModelConfigs, load_unreadableFile_staysAsItIsUntilASaveKeepsItAside)
{
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    };
    // The first text breaks off in the middle of the JSON, the second parses but has an array at
    // the top, and the last two parse but hold a number or a boolean where text is required. An iv
    // of 12 is accepted as text elsewhere; name and apiKey get no such leniency.
    const Case cases[] = {
        {"invalid-json", R"({"configs":[{"id":"a",)", "不是有效的 JSON"},
        {"not-an-object", R"([{"id":"a"}])", "内容不是 JSON 对象"},
        {"name-not-text", R"({"configs":[{"id":"a","name":5}]})", "\"name\""},
        {"key-not-text", R"({"configs":[{"id":"a","apiKey":true}]})", "\"apiKey\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the count of files set aside at one.
        test::TempAppDir dir;
        writeModels(dir, c.text);
        LLMModelConfigs store;
        // This entry shows that a failed load does not clear the list, and it is also what the
        // later save has to write.
        auto kept = store.newConfig();

        // Reading never moves or changes the file: a run that saves nothing leaves it as it was.
        try {
            store.load();
            ADD_FAILURE() << "load should fail";
        } catch (const Failure& failure) {
            EXPECT_NE(failure.text().find(c.reason), std::string::npos) << failure.text();
            EXPECT_NE(failure.text().find("文件保持原样"), std::string::npos) << failure.text();
        }
        EXPECT_TRUE(keptAside(dir).isEmpty());
        EXPECT_EQ(readTextFile(modelsFile(dir)), c.text);
        ASSERT_EQ(store.configs.size(), 1u) << "the list is unchanged";
        EXPECT_EQ(store.configs[0], kept);

        // An explicit save keeps the unreadable file aside, says so, and writes the list in memory.
        ASSERT_TRUE(store.save()) << store.lastProblem();
        // Success and a message go together here: save returned true, yet lastProblem names the
        // file that was set aside. A caller that reads the message only after false would miss it.
        EXPECT_NE(store.lastProblem().find("models.mdl.corrupt-"), std::string::npos) << store.lastProblem();
        const QStringList aside = keptAside(dir);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readTextFile(dir.file("models/" + aside[0].toStdString())), c.text);
        // A second store proves that the new file is readable and holds just the entry from
        // memory.
        LLMModelConfigs reread;
        EXPECT_TRUE(reread.load());
        ASSERT_EQ(reread.configs.size(), 1u);
        EXPECT_EQ(reread.configs[0]->id, kept->id);
    }
}

TEST(LLMModelConfigs, unknownDeveloper_keptAsStoredUnusableWithItsReasonOthersStillWork)
{
    test::TempAppDir dir;
    const std::string stored = R"({"configs":[{"id":"a","name":"新版","apiKey":null,"developer":"openai","baseUrl":null,"iv":null},)"
                               R"({"id":"b","name":"旧版","apiKey":null,"developer":"deepseek","baseUrl":null,"iv":null}]})";
    writeModels(dir, stored);
    LLMModelConfigs store;
    ASSERT_TRUE(store.load());
    ASSERT_EQ(store.configs.size(), 2u);
    const auto unknown = store.configWithId("a");
    // The text "openai" matches no known developer, so the field is empty, but the text itself is
    // kept: it shows up in the problem message and again in the saved file.
    EXPECT_FALSE(unknown->developer);
    EXPECT_EQ(unknown->developerProblem(), "未知的开发商 “openai”，请重新选择");
    EXPECT_TRUE(store.configWithId("b")->developerProblem().empty());

    // Written back unchanged, next to a configuration that was edited.
    store.configWithId("b")->name = "改名";
    ASSERT_TRUE(store.save()) << store.lastProblem();
    const Value written = Value::parse(readTextFile(modelsFile(dir)));
    EXPECT_EQ(written["configs"][0]["developer"], "openai");
    EXPECT_EQ(written["configs"][0]["name"], "新版");
    EXPECT_EQ(written["configs"][1]["name"], "改名");

    // Choosing a developer makes it usable.
    unknown->developer = LLMDeveloper::deepseek;
    EXPECT_TRUE(unknown->developerProblem().empty());
    // A chosen developer wins over the kept text, so "deepseek" is written instead of "openai".
    EXPECT_EQ(unknown->toJson()["developer"], "deepseek");
}

TEST(LLMModelConfigs, save_beforeAnyLoad_keepsStoredConfigsFirst)
{
    // Start-up stops loading at the first failing store, so the list may never have been read when it is saved.
    test::TempAppDir dir;
    writeModels(dir, R"({"configs":[{"id":"stored","name":"旧","apiKey":null,"developer":"deepseek",)"
                     R"("baseUrl":null,"iv":null}]})");
    LLMModelConfigs store;
    auto added = store.newConfig();
    // No load came before, so save has to take in the stored entries itself. Writing just the list
    // in memory would drop the entry "stored".
    ASSERT_TRUE(store.save()) << store.lastProblem();

    // The list in memory grows as well: stored entries come first, followed by those added before
    // the save.
    ASSERT_EQ(store.configs.size(), 2u);
    EXPECT_EQ(store.configs[0]->id, "stored");
    EXPECT_EQ(store.configs[1], added);
    LLMModelConfigs reread;
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.configs.size(), 2u);
    EXPECT_EQ(reread.configs[0]->name, "旧");

    // Once in step with the file, a deletion is saved as such.
    store.configs.erase(store.configs.begin());
    // The merge must not happen a second time. If this save took in the file's entries again, the
    // erased one would come back and the reread list would hold two entries instead of one.
    ASSERT_TRUE(store.save());
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.configs.size(), 1u);
    EXPECT_EQ(reread.configs[0]->id, added->id);
}

TEST(LLMModelConfigs, save_beforeAnyLoadOverUnreadableFile_movesItAsideAndSays)
{
    test::TempAppDir dir;
    writeModels(dir, "not json");
    LLMModelConfigs store;
    store.newConfig();
    // Unreadable content does not stop a first save either; the old text moves to a file of its
    // own and the new list takes its place.
    ASSERT_TRUE(store.save());
    EXPECT_NE(store.lastProblem().find("models.mdl.corrupt-"), std::string::npos);
    ASSERT_EQ(keptAside(dir).size(), 1);
    EXPECT_EQ(readTextFile(dir.file("models/" + keptAside(dir)[0].toStdString())), "not json");
}

TEST(LLMModelConfigs, save_whereDirectoryCannotBeMade_reportsFalse)
{
    test::TempAppDir dir;
    // A plain file takes the name that the directory needs, so the directory cannot be created.
    // The save has to report this by false and a message, without throwing.
    writeTextFileAtomically(dir.file("models"), "a file in the way");
    LLMModelConfigs store;
    store.newConfig();
    EXPECT_FALSE(store.save());
    EXPECT_FALSE(store.lastProblem().empty());
}

TEST(LLMModelConfigs, apiKey_isStoredProtectedAndReadBack)
{
    test::TempAppDir dir;
    LLMModelConfigs store;
    auto config = store.newConfig();
    config->apiKey = "sk-secret-123456";
    ASSERT_TRUE(store.save()) << store.lastProblem();

    const std::string text = readTextFile(modelsFile(dir));
    // The search covers the whole file and not just the apiKey field, so a clear copy under
    // another key would be found as well.
    EXPECT_EQ(text.find("sk-secret"), std::string::npos) << text;
    const Value stored = Value::parse(text)["configs"][0]["apiKey"];
    EXPECT_TRUE(SecretProtector::isProtected(stored.get<std::string>())) << stored;

    LLMModelConfigs loaded;
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(loaded.configs[0]->apiKey, "sk-secret-123456");
}

TEST(LLMModelConfigs, clearTextKey_isUsedAndRewrittenProtectedAtNextSave)
{
    test::TempAppDir dir;
    writeModels(dir, R"({"configs":[{"id":"a","name":"旧","apiKey":"sk-plain-abcdef","developer":"deepseek",)"
                     R"("baseUrl":null,"iv":"v"}]})");
    LLMModelConfigs store;
    ASSERT_TRUE(store.load());
    // A key stored without protection is taken as it stands. Nothing is edited before the next
    // save, so the rewrite in protected form does not depend on a change.
    EXPECT_EQ(store.configs[0]->apiKey, "sk-plain-abcdef");
    ASSERT_TRUE(store.save()) << store.lastProblem();

    const std::string text = readTextFile(modelsFile(dir));
    EXPECT_EQ(text.find("sk-plain"), std::string::npos) << text;
    LLMModelConfigs reread;
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.configs[0]->apiKey, "sk-plain-abcdef");
    EXPECT_EQ(reread.configs[0]->iv, "v");
}

TEST(LLMModelConfigs, keyOfAnotherUser_isKeptInFileAndTreatedAsAbsent)
{
    test::TempAppDir dir;
    // A protector with its own key file plays the other user. Its result has the protected form,
    // but the store cannot open it.
    SecretProtector otherUser(dir.file("other/secret.key"));
    const std::string foreign = otherUser.protect("sk-other-user");
    writeModels(dir, R"({"configs":[{"id":"a","name":"他人","apiKey":")" + foreign +
            R"(","developer":"deepseek","baseUrl":null,"iv":null}]})");

    LLMModelConfigs store;
    ASSERT_TRUE(store.load());
    const auto config = store.configs[0];
    // The key counts as absent, while apiKeyUnreadable tells this case from one in which no key
    // was stored.
    EXPECT_FALSE(config->apiKey);
    EXPECT_TRUE(config->apiKeyUnreadable());
    EXPECT_FALSE(config->apiKeyProblem().empty());

    // Requests say why the key is missing; nothing is sent.
    test::ChatTestServer server;
    // The address points at the test server so that a request sent in spite of the missing key
    // would be counted.
    config->baseUrl = server.baseUrl();
    ChatDeepseek chat(config);
    try {
        test::runTask(chat.request("p"));
        ADD_FAILURE();
    } catch (const Exception& error) {
        // rfind with position 0 looks at the start of the text only, so a result of 0 means
        // "begins with". The rest of the message gives the reason and may vary.
        EXPECT_EQ(error.text().rfind("Exception: 缺少APIKey（已保存的APIKey不可用", 0), 0u) << error.text();
        EXPECT_EQ(error.text().find(foreign), std::string::npos);
    }
    EXPECT_EQ(server.requestCount(), 0);

    // Saving keeps the stored form until a new key is entered.
    config->name = "改名";
    ASSERT_TRUE(store.save());
    EXPECT_EQ(Value::parse(readTextFile(modelsFile(dir)))["configs"][0]["apiKey"], foreign);
    // Assigning a key replaces the kept form: the next save protects the new key and the
    // unreadable state is gone.
    config->apiKey = "sk-new-key-000";
    ASSERT_TRUE(store.save());
    LLMModelConfigs reread;
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.configs[0]->apiKey, "sk-new-key-000");
    EXPECT_FALSE(reread.configs[0]->apiKeyUnreadable());
}

TEST(LLMModelConfig, equalityAndHash_followTheId)
{
    LLMModelConfig a;
    LLMModelConfig b;
    // Two default-constructed configurations already have different ids, so they are unequal until
    // the id is copied.
    EXPECT_FALSE(a == b);
    b.id = a.id;
    b.name = "other";
    EXPECT_TRUE(a == b);
    // Equal objects must hash alike, or unordered containers would not find them; the differing
    // name must therefore stay out of the hash.
    EXPECT_EQ(std::hash<LLMModelConfig>()(a), std::hash<LLMModelConfig>()(b));
}

TEST(LLMDeveloper, valuesAndLabels)
{
    EXPECT_STREQ(LLMDevelopers::value(LLMDeveloper::deepseek), "deepseek");
    EXPECT_STREQ(LLMDevelopers::label(LLMDeveloper::deepseek), "deepseek官方");
    EXPECT_EQ(LLMDevelopers::fromValue("deepseek"), LLMDeveloper::deepseek);
    try {
        // Matching is case-sensitive. An unknown value throws here, whereas loading a file
        // tolerates one and keeps its text.
        LLMDevelopers::fromValue("Deepseek");
        ADD_FAILURE();
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.text(), "Invalid argument(s): Unknown value: Deepseek");
    }
}
