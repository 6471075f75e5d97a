#include "llm/LLMModelConfigs.h"

#include "files/AppDirs.h"
#include "common/Failure.h"
#include "json/JsonText.h"
#include "files/FileIO.h"
#include "json/JsonReaders.h"

#include <QFileInfo>

#include <algorithm>

namespace tarnis {

namespace {

// Raised inside `_readFile` for a file that exists but cannot be used.
class UnreadableFile : public Failure {
public:
    using Failure::Failure;
};

bool fileExists(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).isFile();
}

} // namespace

LLMModelConfigs& LLMModelConfigs::instance()
{
    static LLMModelConfigs configs;
    return configs;
}

std::string LLMModelConfigs::getModelPath()
{
    return applicationSubdirectory("models");
}

std::string LLMModelConfigs::filePath()
{
    return joinPath(getModelPath(), kFileName);
}

std::vector<LLMModelConfigPtr> LLMModelConfigs::_readFile(const std::string& path) const
{
    return readText(readTextFile(path));
}

std::vector<LLMModelConfigPtr> LLMModelConfigs::readText(const std::string& text)
{
    Value root;
    try {
        root = parseForeignJson(text);
    } catch (const Value::parse_error& error) {
        // The parser's own message quotes the file's text, which may hold a key: give the position only.
        throw UnreadableFile("不是有效的 JSON（第 " + std::to_string(error.byte) + " 字节）");
    }
    if (!root.is_object())
        throw UnreadableFile("内容不是 JSON 对象");
    try {
        // Entries that are not objects are skipped; one that is malformed fails the whole file.
        return parseMapList<LLMModelConfig>(field(root, "configs"), &LLMModelConfig::fromJson);
    } catch (const std::exception& error) {
        throw UnreadableFile(failureText(error));
    }
}

void LLMModelConfigs::_keepAside(const std::string& path, const std::string& reason)
{
    std::string target;
    try {
        target = moveFileAside(path, "corrupt");
    } catch (const Failure&) {
        // The file stays where it is; saving refuses to overwrite it until it has been read.
        _inSyncWithFile = false;
        _lastProblem = "大模型配置文件 " + path + " 无法读取（" + reason + "），也无法移到一旁；在它被修复或移走之前不会保存大模型配置";
        throw Failure(_lastProblem);
    }
    _inSyncWithFile = true;
    _lastProblem = "大模型配置文件 " + path + " 无法读取（" + reason + "），已另存为 " + target + "；大模型配置列表保持不变";
    throw Failure(_lastProblem);
}

bool LLMModelConfigs::load()
{
    const std::string path = filePath();
    // Leftovers of saves that died.
    removeDeadTemporaryFiles(getModelPath());
    if (!fileExists(path)) {
        _inSyncWithFile = true;
        _lastProblem.clear();
        return false;
    }
    try {
        configs = _readFile(path);
    } catch (const UnreadableFile& error) {
        // Reading never moves or changes the file: a run that saves nothing must leave it as it found it. Saving
        // refuses to overwrite it until it has been read (see `save`).
        _inSyncWithFile = false;
        _lastProblem = "大模型配置文件 " + path + " 无法读取（" + error.text() + "），文件保持原样；在它被修复之前保存大模型配置时，它会先被另存一份";
        throw Failure(_lastProblem);
    }
    _inSyncWithFile = true;
    _lastProblem.clear();
    return true;
}

void LLMModelConfigs::_adoptStoredFile(const std::string& path)
{
    if (!fileExists(path))
        return;
    std::vector<LLMModelConfigPtr> stored;
    try {
        stored = _readFile(path);
    } catch (const UnreadableFile& error) {
        _keepAside(path, error.text());
    }
    // The stored ones first, then those made since that the file does not know.
    for (const auto& config : configs) {
        const bool known = std::any_of(stored.begin(), stored.end(), [&](const auto& s) { return *s == *config; });
        if (!known)
            stored.push_back(config);
    }
    configs = std::move(stored);
}

bool LLMModelConfigs::save()
{
    try {
        const std::string path = filePath();
        bool movedAside = false;
        if (!_inSyncWithFile) {
            try {
                _adoptStoredFile(path);
            } catch (const Failure& error) {
                // Moved aside: the save goes on and says so. Unreadable and still in place: refuse to overwrite.
                _lastProblem = error.text();
                if (!_inSyncWithFile)
                    return false;
                movedAside = true;
            }
        }
        Value list = Value::array();
        for (const auto& config : configs)
            list.push_back(config->toJson());
        Value root = Value::object();
        root["configs"] = std::move(list);
        writeTextFileAtomically(path, root.dump());
        _inSyncWithFile = true;
        if (!movedAside)
            _lastProblem.clear();
        return true;
    } catch (const std::exception& error) {
        _lastProblem = failureText(error);
        return false;
    }
}

LLMModelConfigPtr LLMModelConfigs::newConfig()
{
    auto config = std::make_shared<LLMModelConfig>();
    config->name = LLMModelConfig::kDefaultName;
    configs.push_back(config);
    return config;
}

LLMModelConfigPtr LLMModelConfigs::configWithId(const std::string& id) const
{
    for (const auto& config : configs) {
        if (config->id == id)
            return config;
    }
    return nullptr;
}

} // namespace tarnis
