#include "engine/RunLog.h"

#include "json/SecretMask.h"
#include "llm/LLMModelConfig.h"
#include "llm/LLMModelConfigs.h"
#include "plugin/WorkflowPluginManager.h"
#include "plugin/http/WebapiPlugin.h"
#include "task/WorkflowContext.h"
#include "workflow/element/WorkflowNode.h"
#include "workflow/param/WorkflowParam.h"
#include "workflow/types/WorkflowNodeType.h"

#include <QDateTime>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarnis {

namespace {

} // namespace

std::vector<std::optional<std::string>> runLogSecrets()
{
    std::vector<std::optional<std::string>> secrets;
    for (const auto& plugin : WorkflowPluginManager::instance().plugins()) {
        if (const auto webapi = std::dynamic_pointer_cast<WebapiPlugin>(plugin))
            secrets.push_back(webapi->authParamValue());
    }
    for (const auto& config : LLMModelConfigs::instance().configs)
        secrets.push_back(config->apiKey);
    return secrets;
}

namespace {

bool looksSecret(const std::string& name)
{
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* part : {"token", "secret", "password", "passwd", "apikey", "api_key", "api-key", "authorization",
             "cookie"}) {
        if (key.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// A bounded excerpt of a value: short texts and small values stay as they are; anything longer becomes the start of
// its text. Secrets never reach the log.
Value excerpt(const Value& value, const std::vector<std::optional<std::string>>& secrets)
{
    // Numbers and booleans hold no secret and are short.
    if (value.is_number() || value.is_boolean() || value.is_null())
        return value;
    const std::string text = value.is_string() ? value.get<std::string>()
                                               : value.dump(-1, ' ', false, Value::error_handler_t::replace);
    const bool anySecret = std::any_of(secrets.begin(), secrets.end(), [](const auto& s) { return s && s->size() >= 4; });
    const std::string masked = anySecret ? maskSecrets(text, secrets) : text;
    if (masked.size() <= kRunLogExcerptBytes) {
        if (masked == text)
            return value;
        return masked;
    }
    std::size_t cut = kRunLogExcerptBytes;
    // Cut on a character boundary: a UTF-8 continuation byte never starts the rest.
    while (cut > 0 && (static_cast<unsigned char>(masked[cut]) & 0xC0) == 0x80)
        --cut;
    return masked.substr(0, cut) + "…（共 " + std::to_string(masked.size()) + " 字节）";
}

} // namespace

NodeRunRecord recordNodeRun(const WorkflowNode& node, const WorkflowContext& context, std::int64_t pass,
    std::chrono::system_clock::time_point start, std::chrono::microseconds duration,
    const std::vector<std::optional<std::string>>& secrets)
{
    NodeRunRecord record;
    record.pass = pass;
    record.nodeId = node.id;
    record.name = node.name;
    record.kind = WorkflowNodeTypes::label(node.type());
    record.start = start;
    record.duration = duration;
    const bool failed = node.executionResult.state == NodeExecutionState::failed;
    record.state = failed ? "failure" : "success";
    if (failed)
        record.failure = maskSecrets(node.executionResult.message.value_or(""), secrets);
    record.inputs = Value::object();
    if (const auto& inputs = node.inputParam()) {
        for (const auto& input : inputs->subParams()) {
            if (input->runtimeValue.is_null())
                continue;
            record.inputs[input->name] = looksSecret(input->name) ? Value("***") : excerpt(input->runtimeValue, secrets);
        }
    }
    const auto found = context.data().find(node.id + "::output");
    record.output = found == context.data().end() ? Value() : excerpt(found->second, secrets);
    return record;
}

std::string runLogLine(const NodeRunRecord& record)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record.start.time_since_epoch()).count();
    Value line = Value::object();
    line["pass"] = record.pass;
    line["nodeId"] = record.nodeId;
    line["name"] = record.name;
    line["kind"] = record.kind;
    line["start"] = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    line["durationMs"] = static_cast<double>(record.duration.count()) / 1000.0;
    line["state"] = record.state;
    line["failure"] = record.failure;
    line["inputs"] = record.inputs;
    line["output"] = record.output;
    return line.dump(-1, ' ', false, Value::error_handler_t::replace);
}

} // namespace tarnis
