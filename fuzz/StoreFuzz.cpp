// Targets for the stored files: the task file, a workflow's diagram document, plugin.json and models.mdl. Each reads
// the input as the program reads the file, then writes what it read and reads that again: the second reading must
// succeed and give the same again, so that saving never turns a readable file into one that loses more.

#include "FuzzTargets.h"

#include "common/Failure.h"
#include "json/JsonText.h"
#include "json/ReadNotes.h"
#include "diagram/DiagramContext.h"
#include "engine/WorkflowEngine.h"
#include "engine/WorkflowLoader.h"
#include "llm/LLMModelConfigs.h"
#include "plugin/WorkflowPluginManager.h"
#include "security/SecretProtector.h"
#include "task/WorkflowTask.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <string_view>

namespace tarnis::fuzz {

namespace {

// What a second reading may rightly give otherwise. Protected secrets take a new nonce on every write: compared by
// their prefix only. A parameter made without a value source (a node's output) is stored with "valueConfig": null,
// which reads back as user input, as stored files always have.
Value normalized(Value value)
{
    if (value.is_string()) {
        if (std::string_view(value.get_ref<const std::string&>()).starts_with(SecretProtector::kPrefix))
            return SecretProtector::kPrefix;
    } else if (value.is_structured()) {
        static const Value userInput = WorkflowValueConfigUserInput().toJson();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (value.is_object() && it.key() == "valueConfig" && it->is_null())
                *it = userInput;
            else
                *it = normalized(std::move(*it));
        }
    }
    return value;
}

} // namespace

std::string written(const Value& value)
{
    return toJsonText(normalized(value), Value::error_handler_t::replace);
}

void checkSame(const std::string& again, const std::string& first, const char* what)
{
    if (again == first)
        return;
    std::size_t at = 0;
    while (at < again.size() && at < first.size() && again[at] == first[at])
        ++at;
    const std::size_t from = at < 60 ? 0 : at - 60;
    fail(std::string(what) + " at byte " + std::to_string(at) + ":\n  first: " + first.substr(from, 160)
        + "\n  again: " + again.substr(from, 160));
}

int fuzzTask(const std::uint8_t* data, std::size_t size)
{
    // As WorkflowTaskManager::loadTasks reads a task file.
    Value json;
    try {
        json = parseJsonText(inputText(data, size));
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    if (!json.is_object())
        return 0;
    std::shared_ptr<WorkflowTask> task;
    try {
        task = WorkflowTask::fromJson(std::move(json));
    } catch (const std::exception&) {
        return 0;
    }
    check(task != nullptr, "a task read without failure is missing");
    task->listenAllTable();
    // Opening a workflow reads its diagram, as the editor and the runner do.
    for (const auto& workflow : task->workflows()) {
        DiagramContext context;
        try {
            WorkflowEngine engine(loadWorkflowDiagram(context, task, *workflow), task, workflow);
        } catch (const std::exception&) {
        }
    }

    const Value first = task->toJson();
    const std::string text = toJsonText(first, Value::error_handler_t::replace);
    std::shared_ptr<WorkflowTask> again;
    try {
        again = WorkflowTask::fromJson(parseJsonText(text));
    } catch (const std::exception& error) {
        fail("the task as written cannot be read: " + failureText(error));
    }
    check(again->unreadableParts().empty(), "reading the task as written leaves parts out");
    checkSame(written(again->toJson()), written(first), "the task as written reads differently");
    return 0;
}

int fuzzDiagram(const std::uint8_t* data, std::size_t size)
{
    const std::string text = inputText(data, size);
    DiagramContext first;
    try {
        ReadNotes notes;
        first.policySet.deserialize(text);
    } catch (const std::exception&) {
        return 0;
    }
    const std::string document = first.policySet.serialize();
    DiagramContext second;
    ReadNotes notes;
    try {
        second.policySet.deserialize(document);
    } catch (const std::exception& error) {
        fail("the diagram as written cannot be read: " + failureText(error));
    }
    check(notes.notes().empty(), "reading the diagram as written leaves parts out");
    checkSame(written(Value::parse(second.policySet.serialize())), written(Value::parse(document)),
        "the diagram as written reads differently");
    return 0;
}

int fuzzPlugin(const std::uint8_t* data, std::size_t size)
{
    WorkflowPluginPtr plugin;
    try {
        plugin = WorkflowPluginManager::readPluginText(inputText(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    check(plugin != nullptr, "a plugin read without failure is missing");
    // As WorkflowPlugin::save writes it.
    const Value first = plugin->toJson();
    std::string text;
    try {
        text = first.dump();
    } catch (const std::exception& error) {
        fail("the plugin cannot be written: " + failureText(error));
    }
    WorkflowPluginPtr again;
    try {
        again = WorkflowPluginManager::readPluginText(text);
    } catch (const std::exception& error) {
        fail("the plugin as written cannot be read: " + failureText(error));
    }
    checkSame(written(again->toJson()), written(first), "the plugin as written reads differently");
    return 0;
}

int fuzzModels(const std::uint8_t* data, std::size_t size)
{
    std::vector<LLMModelConfigPtr> configs;
    try {
        configs = LLMModelConfigs::readText(inputText(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    // As LLMModelConfigs::save writes them.
    Value list = Value::array();
    for (const auto& config : configs) {
        check(config != nullptr, "a configuration read without failure is missing");
        list.push_back(config->toJson());
    }
    Value root = Value::object();
    root["configs"] = std::move(list);
    std::string text;
    try {
        text = root.dump();
    } catch (const std::exception& error) {
        fail("the configurations cannot be written: " + failureText(error));
    }
    std::vector<LLMModelConfigPtr> again;
    try {
        again = LLMModelConfigs::readText(text);
    } catch (const std::exception& error) {
        fail("the configurations as written cannot be read: " + failureText(error));
    }
    check(again.size() == configs.size(), "the configurations as written are a different number");
    for (std::size_t i = 0; i < configs.size(); ++i)
        checkSame(written(again[i]->toJson()), written(configs[i]->toJson()),
            "a configuration as written reads differently");
    return 0;
}

} // namespace tarnis::fuzz
