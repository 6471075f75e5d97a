#pragma once

#include "plugin/PluginMethod.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnis {

// What the six built-in browser methods share: a fixed id, parameters that their accessors create when missing, and
// the reading rules (only the plugin id, the description and the input parameters are read; the constructor
// completes the rest).
class BrowserMethod : public PluginMethod {
public:
    std::string id() const override { return _fixedId; }

protected:
    BrowserMethod(const char* fixedId, std::string pluginId, std::string name, std::optional<std::string> description,
        std::vector<WorkflowParamPtr> inputParams);

    // The sub-parameter of `root` with that name, made by `make` and appended when missing.
    static WorkflowParamPtr ensureParam(
        const WorkflowParamPtr& root, std::string_view name, const std::function<WorkflowParamPtr()>& make);
    WorkflowParamPtr ensureInput(std::string_view name, DataType type, WorkflowValueConfigPtr config = nullptr);
    WorkflowParamPtr ensureOutput(std::string_view name, DataType type, WorkflowValueConfigPtr config = nullptr);
    // The element path input, typed in by the user.
    WorkflowParamPtr ensureElementPath();

    // The fields a browser method is read from. Fails without "pluginId".
    struct Stored {
        std::string pluginId;
        std::optional<std::string> name;
        std::optional<std::string> description;
        std::vector<WorkflowParamPtr> inputParams;
    };
    static Stored readStored(const Value& map);

private:
    const char* _fixedId;
};

} // namespace tarnis
