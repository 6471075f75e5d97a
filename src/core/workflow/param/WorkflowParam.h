#pragma once

#include "serialization/BaseObject.h"
#include "workflow/param/WorkflowValueConfig.h"
#include "workflow/types/DataType.h"
#include "workflow/types/OutputParamRole.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class element;
} // namespace simdjson::dom

namespace tarnis {

class WorkflowParam;
using WorkflowParamPtr = std::shared_ptr<WorkflowParam>;

// The optional parts of a new parameter.
struct ParamOptions {
    std::optional<std::string> id {}; // a new GUID when absent
    std::string description {};
    WorkflowValueConfigPtr valueConfig {};
    Value runtimeValue {}; // the text "null" is taken as nothing
    std::optional<std::string> defaultValue {};
    std::optional<std::string> inputValue {};
    bool open = true;
    OutputParamRole role = OutputParamRole::normal;
};

// The typed value holder of the model: node inputs and outputs, method parameters and task variables are trees of
// parameters. Two parameters are equal when they have the same id.
class WorkflowParam : public BaseObject {
public:
    static constexpr const char* kTypeKey = "66030db8-e14e-4e3c-901a-f628e8f48bea";

    WorkflowParam(std::string name, DataType valueType, ParamOptions options = {});

    std::string typeKey() const override { return kTypeKey; }
    Value toJson() const override;
    void writeJson(JsonTextWriter& out) const override;
    // Lenient reading; an unknown type, source or role fails, and so do stored sub-parameters under a type that
    // cannot hold them. A value source that cannot be read becomes a user-input source.
    static WorkflowParamPtr fromJson(const Value& map);
    // A plain parameter straight from parsed text in the form `writeJson` writes, read as `fromJson` reads it;
    // nothing for any other form (or what `fromJson` would fail or change), which is then read from a Value.
    static BaseObjectPtr fromElement(const simdjson::dom::element& map);

    const std::vector<WorkflowParamPtr>& subParams() const { return _subParams; }
    // Fails with the exception "该数据类型不可包含下级参数" under string, number and integer.
    void addSubParam(WorkflowParamPtr param);
    // Appends a sub-parameter named "" of type string with a new id and the given value source.
    WorkflowParamPtr newSubParam(WorkflowValueConfigPtr config = nullptr);
    // Removes the first sub-parameter with the same id; nothing when there is none.
    void removeSubParam(const WorkflowParam& param);
    void clearSubParams() { _subParams.clear(); }
    WorkflowParamPtr subParamByName(std::string_view name) const;

    // Converts the value by this parameter's type and stores it as the runtime value.
    void setValue(Value value);
    // Stores the value unconverted and takes the type inferred from it.
    void setValueOverrideType(Value value);
    // The value, except that a text "null" in any letter case gives nothing.
    static Value repairStrNull(Value value);
    // The conversion of setValue, without storing.
    static Value convertValue(DataType type, Value value);

    // A deep copy read back through the type registry: same class, same ids throughout, runtime values in their
    // stored text form.
    WorkflowParamPtr duplicate() const;
    // A parameter tree describing the shape of a JSON-like value.
    static WorkflowParamPtr describeStructure(const Value& value, std::string name = "root");

    bool sameParam(const WorkflowParam& other) const { return this == &other || id == other.id; }
    friend bool operator==(const WorkflowParam& a, const WorkflowParam& b) { return a.sameParam(b); }
    std::size_t hashCode() const { return std::hash<std::string>{}(id); }

    std::string id;
    std::string name;
    DataType valueType;
    std::string description;
    Value runtimeValue; // null is nothing
    WorkflowValueConfigPtr valueConfig;
    OutputParamRole role;
    bool open;
    std::optional<std::string> defaultValue;
    std::optional<std::string> inputValue;
    bool expanded = true; // unfolded in a tree view; not stored

    // Sets the runtime value to `inputValue` (null when there is none) converted by the type.
    void setValueFromInput();

private:
    std::vector<WorkflowParamPtr> _subParams;
    // The last input text converted and what it became, reused while text and type stay the same: a loop would
    // otherwise parse the same text on every pass.
    std::string _convertedText;
    Value _converted;
    DataType _convertedType {};
    bool _hasConverted = false;
};

struct WorkflowParamHash {
    std::size_t operator()(const WorkflowParamPtr& param) const { return param ? param->hashCode() : 0; }
};

} // namespace tarnis
