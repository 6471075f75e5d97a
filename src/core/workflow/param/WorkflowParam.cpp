/*
 * Implements a typed parameter that may hold a tree of sub-parameters. Incoming values are
 * normally converted to the declared type, and what cannot be converted becomes null. JSON has two
 * writers, one building a Value and one streaming text, and two readers, one from a Value and a
 * strict one from a parsed element that gives up with null on anything unusual. A new field has to
 * be added to both writers and both readers, or the forms drift apart.
 */
#include "workflow/param/WorkflowParam.h"

#include "common/Failure.h"
#include "common/Guid.h"
#include "common/SameText.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "common/NumberText.h"
#include "serialization/ElementFields.h"
#include "serialization/SerDes.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnis {

namespace {

constexpr const char* kNoSubParams = "该数据类型不可包含下级参数";

// Tries an exact integer first, then a double, then the value's text. Fractions are cut toward
// zero, so "12.7" gives 12 and "-3.9" gives -3. Text that is not a decimal number gives null.
Value toInteger(const Value& value)
{
    if (const auto integer = int64Of(value))
        return *integer;
    double number = 0;
    if (value.is_number_float()) {
        number = value.get<double>();
    } else {
        const std::string text = textOf(value);
        const auto parsed = parseDecimalText(text);
        if (!parsed)
            return nullptr;
        // Whole numbers are taken exactly: a detour through a double would lose digits beyond 2^53.
        if (isDecimalIntegerText(text)) {
            // "9007199254740993" keeps its last digit here, where a double would end in 2. If no
            // exact integer comes back, the double below is used and limited to the 64-bit range.
            if (auto exact = parseIntText(text))
                return *exact;
        }
        number = *parsed;
    }
    // This throws instead of giving null, so setting an integer parameter can fail.
    if (std::isnan(number) || std::isinf(number))
        throw UnsupportedError("Infinity or NaN toInt");
    const double truncated = std::trunc(number);
    // As a double this constant rounds up to 2^63, the first value that does not fit. The test
    // must come before the cast, which is undefined for a value out of range.
    if (truncated >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (truncated <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

// Integers become doubles as well, so a number parameter holds one numeric form; text that does
// not parse gives null.
Value toNumber(const Value& value)
{
    if (value.is_number())
        return value.get<double>();
    const auto parsed = parseDecimalText(textOf(value));
    return parsed ? Value(*parsed) : Value();
}

// Accepts a boolean or exactly "true" or "false". "True" and the number 1 give null.
Value toBoolean(const Value& value)
{
    if (value.is_boolean())
        return value;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "true")
            return true;
        if (text == "false")
            return false;
    }
    return nullptr;
}

} // namespace

WorkflowParam::WorkflowParam(std::string name, DataType valueType, ParamOptions options)
    : id(options.id ? std::move(*options.id) : genGUIDStr())
    , name(std::move(name))
    , valueType(valueType)
    , description(std::move(options.description))
    , runtimeValue(std::move(options.runtimeValue))
    , valueConfig(std::move(options.valueConfig))
    , role(options.role)
    , open(options.open)
    , defaultValue(std::move(options.defaultValue))
    , inputValue(std::move(options.inputValue))
{
    // A null value is saved as the text "null", so that text is taken as null here. The value is
    // otherwise stored as given, without conversion to valueType.
    if (runtimeValue.is_string() && runtimeValue.get_ref<const std::string&>() == "null")
        runtimeValue = nullptr;
}

Value WorkflowParam::toJson() const
{
    Value map = BaseObject::toJson();
    map["id"] = id;
    map["name"] = name;
    map["valueType"] = DataTypes::value(valueType);
    map["description"] = description;
    Value subs = Value::array();
    for (const auto& sub : _subParams)
        subs.push_back(sub->toJson());
    map["subParams"] = std::move(subs);
    // The value is saved as text whatever its type; the readers rely on setValue to restore the
    // type.
    map["runtimeValue"] = textOf(runtimeValue);
    map["valueConfig"] = valueConfig ? valueConfig->toJson() : Value();
    map["role"] = OutputParamRoles::code(role);
    map["open"] = open;
    // An absent text and an empty one are both written as "", so the difference is lost in the
    // saved form.
    map["defaultValue"] = defaultValue.value_or("");
    map["inputValue"] = inputValue.value_or("");
    return map;
}

// Streams the same fields as toJson without building a Value tree, in the key order that
// fromElement lists.
void WorkflowParam::writeJson(JsonTextWriter& out) const
{
    // Subclasses (the plugins' parameters) add keys of their own.
    if (typeid(*this) != typeid(WorkflowParam)) {
        BaseObject::writeJson(out);
        return;
    }
    out.raw("{\"typeKey\":");
    out.string(kTypeKey);
    out.raw(",\"id\":");
    out.string(id);
    out.raw(",\"name\":");
    out.string(name);
    out.raw(",\"valueType\":");
    out.string(DataTypes::value(valueType));
    out.raw(",\"description\":");
    out.string(description);
    out.raw(",\"subParams\":[");
    for (std::size_t i = 0; i < _subParams.size(); ++i) {
        if (i > 0)
            out.raw(",");
        _subParams[i]->writeJson(out);
    }
    out.raw("],\"runtimeValue\":");
    // The quoted text "null", not a JSON null, because this field is always written as a string.
    if (runtimeValue.is_null())
        out.raw("\"null\"");
    else if (runtimeValue.is_string())
        out.string(runtimeValue.get_ref<const std::string&>());
    else
        out.string(textOf(runtimeValue));
    out.raw(",\"valueConfig\":");
    if (valueConfig)
        valueConfig->writeJson(out);
    else
        out.raw("null");
    out.raw(",\"role\":");
    out.integer(OutputParamRoles::code(role));
    out.raw(open ? ",\"open\":true,\"defaultValue\":" : ",\"open\":false,\"defaultValue\":");
    out.string(defaultValue ? std::string_view(*defaultValue) : std::string_view());
    out.raw(",\"inputValue\":");
    out.string(inputValue ? std::string_view(*inputValue) : std::string_view());
    out.raw("}");
}

// Missing fields get defaults: a new id, an empty name, type string, role code 0 and open set.
WorkflowParamPtr WorkflowParam::fromJson(const Value& map)
{
    ParamOptions options;
    options.id = checkString(field(map, "id"));
    if (!options.id)
        options.id = genGUIDStr();
    options.open = checkBool(field(map, "open"), true);
    std::string name = checkString(field(map, "name")).value_or("");
    const DataType type = DataTypes::fromValue(checkString(field(map, "valueType"), "string").value());
    options.description = checkString(field(map, "description")).value_or("");
    // The note quotes the name, so name is moved into the parameter only after this call.
    options.valueConfig = parseMapNoted<WorkflowValueConfigPtr>(field(map, "valueConfig"),
        std::make_shared<WorkflowValueConfigUserInput>(), deserializeAs<WorkflowValueConfig>,
        [&] { return "参数“" + name + "”的取值来源"; }, "已改为用户输入");
    options.role = OutputParamRoles::fromValue(checkInt(field(map, "role"), 0));
    options.defaultValue = checkString(field(map, "defaultValue"));
    options.inputValue = checkString(field(map, "inputValue"));

    auto param = std::make_shared<WorkflowParam>(std::move(name), type, std::move(options));
    auto subs = parseMapList<WorkflowParam>(field(map, "subParams"), deserializeAs<WorkflowParam>);
    // Checked here because the list is assigned directly below, past the check in addSubParam.
    if (!subs.empty() && !DataTypes::canHoldSubParams(type))
        throw Exception(std::string(kNoSubParams) + ":" + DataTypes::value(type));
    param->_subParams = std::move(subs);
    auto stored = checkString(field(map, "runtimeValue"));
    // Set after construction so that the stored text is converted: "12" in an integer parameter
    // becomes the number 12. Passing it through the options would leave it as text.
    param->setValue(stored ? Value(std::move(*stored)) : Value());
    return param;
}

// The strict reader: it accepts entries in exactly the expected shape and returns null for the
// rest, without noting or throwing, so the caller can fall back to fromJson.
BaseObjectPtr WorkflowParam::fromElement(const simdjson::dom::element& map)
{
    namespace read = element_fields;
    static constexpr std::array<std::string_view, 12> kKeys = {"typeKey", "id", "name", "valueType", "description",
        "subParams", "runtimeValue", "valueConfig", "role", "open", "defaultValue", "inputValue"};
    // These are indexes into at, so their order must match kKeys entry by entry.
    enum { kType, kId, kName, kValueType, kDescription, kSubs, kRuntime, kConfig, kRole, kOpen, kDefault, kInput };
    std::array<read::element, kKeys.size()> at;
    if (!read::match(map, kKeys, at))
        return nullptr;
    std::string_view typeKey;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> typeText;
    std::optional<std::string> stored;
    std::int64_t roleCode = 0;
    ParamOptions options;
    simdjson::dom::array subList;
    // The typeKey test turns away subclass entries, whose extra fields this reader would lose.
    if (!read::text(at[kType], typeKey) || typeKey != kTypeKey || !read::optionalText(at[kId], id)
        || !read::optionalText(at[kName], name) || !read::optionalText(at[kValueType], typeText)
        || !read::optionalText(at[kDescription], stored) || at[kSubs].get_array().get(subList) != simdjson::SUCCESS
        || !read::integer(at[kRole], roleCode) || !read::boolean(at[kOpen], options.open)
        || !read::optionalText(at[kDefault], options.defaultValue)
        || !read::optionalText(at[kInput], options.inputValue))
        return nullptr;
    // The same variable later receives the runtime value, so the description has to be copied out
    // first.
    options.description = stored.value_or("");
    // What fromJson would fail on or note is left to it.
    const std::string_view typeName = typeText ? std::string_view(*typeText) : std::string_view("string");
    std::size_t typeCount = 0;
    const DataType* types = DataTypes::all(&typeCount);
    const DataType* type = std::find_if(
        types, types + typeCount, [&](DataType candidate) { return typeName == DataTypes::value(candidate); });
    if (type == types + typeCount || (subList.size() > 0 && !DataTypes::canHoldSubParams(*type)))
        return nullptr;
    // A null source means user input, the same default that fromJson supplies.
    if (at[kConfig].is_null()) {
        options.valueConfig = std::make_shared<WorkflowValueConfigUserInput>();
    } else {
        // These readers make nothing but their own classes.
        options.valueConfig =
            std::static_pointer_cast<WorkflowValueConfig>(WorkflowValueConfig::fromElement(at[kConfig]));
        if (!options.valueConfig)
            return nullptr;
    }
    std::vector<WorkflowParamPtr> subs;
    subs.reserve(subList.size());
    for (const auto entry : subList) {
        // Only this class's own reader: one of another class could note what it leaves out, and the Value reader
        // would then note it again.
        auto sub = std::static_pointer_cast<WorkflowParam>(fromElement(entry));
        // One child that cannot be read abandons the whole tree, so a partly read parameter is
        // never returned.
        if (!sub)
            return nullptr;
        subs.push_back(std::move(sub));
    }
    if (!read::optionalText(at[kRuntime], stored))
        return nullptr;
    // Converting the role or the value may throw, for instance when toInteger meets an infinite
    // number.
    try {
        options.role = OutputParamRoles::fromValue(roleCode);
        options.id = id ? std::move(*id) : genGUIDStr();
        auto param = std::make_shared<WorkflowParam>(name.value_or(""), *type, std::move(options));
        param->_subParams = std::move(subs);
        param->setValue(stored ? Value(std::move(*stored)) : Value());
        return param;
    } catch (...) {
        return nullptr; // read again from a Value, where the failure is noted or thrown
    }
}

// The type is checked at the time of adding; names are not, so two sub-parameters may share one.
void WorkflowParam::addSubParam(WorkflowParamPtr param)
{
    if (!DataTypes::canHoldSubParams(valueType))
        throw Exception(kNoSubParams);
    _subParams.push_back(std::move(param));
}

// The new parameter starts as nameless text. If this type cannot hold sub-parameters, addSubParam
// throws and nothing is added.
WorkflowParamPtr WorkflowParam::newSubParam(WorkflowValueConfigPtr config)
{
    auto param = std::make_shared<WorkflowParam>("", DataType::typeString, ParamOptions{.valueConfig = std::move(config)});
    addSubParam(param);
    return param;
}

void WorkflowParam::removeSubParam(const WorkflowParam& param)
{
    for (auto it = _subParams.begin(); it != _subParams.end(); ++it) {
        // Compares with sameParam, so the argument need not be the stored object. The first match
        // alone is removed, and the loop must end there because erase invalidates the iterator.
        // Without a match nothing changes.
        if ((*it)->sameParam(param)) {
            _subParams.erase(it);
            return;
        }
    }
}

// Looks at direct children only; when names repeat, the earliest one wins.
WorkflowParamPtr WorkflowParam::subParamByName(std::string_view name) const
{
    for (const auto& sub : _subParams) {
        if (sub->name == name)
            return sub;
    }
    return nullptr;
}

// Integer, number, string and boolean are converted; other types keep the value as it is. The last
// step applies to them all, so null-like text becomes null even in a string parameter.
Value WorkflowParam::convertValue(DataType type, Value value)
{
    switch (type) {
    case DataType::typeInteger:
        value = toInteger(value);
        break;
    case DataType::typeNumber:
        value = toNumber(value);
        break;
    case DataType::typeString:
        if (!value.is_string())
            value = textOf(value);
        break;
    case DataType::typeBoolean:
        value = toBoolean(value);
        break;
    default:
        break;
    }
    return repairStrNull(std::move(value));
}

void WorkflowParam::setValue(Value value)
{
    runtimeValue = convertValue(valueType, std::move(value));
}

void WorkflowParam::setValueFromInput()
{
    // Without an input the value becomes the conversion of null; the cached result is left alone
    // and can serve again later.
    if (!inputValue) {
        runtimeValue = convertValue(valueType, Value());
        return;
    }
    // Repeated runs with the same input reuse the last conversion. The type is part of the key
    // because "12" is a number for an integer parameter and text for a string one.
    if (!_hasConverted || _convertedType != valueType || !sameText(_convertedText, *inputValue)) {
        // The conversion comes before the key is updated: if it throws, the cache still holds a
        // matching text, type and result.
        _converted = convertValue(valueType, Value(*inputValue));
        _convertedText = *inputValue;
        _convertedType = valueType;
        _hasConverted = true;
    }
    // A copy, so later changes to the runtime value do not reach the cached one.
    runtimeValue = _converted;
}

void WorkflowParam::setValueOverrideType(Value value)
{
    // Lets the value decide the type instead of converting it. The type must be read first, since
    // the next line moves the value away.
    valueType = DataTypes::parseType(value);
    runtimeValue = repairStrNull(std::move(value));
}

Value WorkflowParam::repairStrNull(Value value)
{
    if (value.is_string() && isNullText(value.get_ref<const std::string&>()))
        return nullptr;
    return value;
}

WorkflowParamPtr WorkflowParam::duplicate() const
{
    // Going through the serialized form gives the copy its own sub-parameters and value source,
    // where a member copy would share the pointers. What the saved form flattens is flattened here
    // too, such as an absent default value becoming "".
    return SerDes::deserialize<WorkflowParam>(SerDes::serialize(*this));
}

// Derives a parameter tree from a sample value. An object gets one sub-parameter per key; a list
// is described by its first element, so later elements of another shape do not show. For
// [{"a":1},{"b":2}] the result has "a" but not "b".
WorkflowParamPtr WorkflowParam::describeStructure(const Value& value, std::string name)
{
    auto param = std::make_shared<WorkflowParam>(std::move(name), DataTypes::parseType(value));
    // Adding throws unless the type can hold sub-parameters, so valueType has to be set before
    // this is called.
    auto describeEntries = [&param](const Value& map) {
        for (const auto& [key, entry] : map.items())
            param->addSubParam(describeStructure(entry, key));
    };
    if (value.is_null()) {
        param->valueType = DataType::typeString;
    } else if (value.is_object()) {
        param->valueType = DataType::typeObject;
        describeEntries(value);
    } else if (value.is_array()) {
        // There is no element to look at, so a list of strings is assumed.
        if (value.empty()) {
            param->valueType = DataType::typeArrayString;
        } else {
            // The parameter describes one element of the list. A list of lists of lists is typed string (it has no
            // array type), which cannot hold the "array" description, so that level is left undescribed.
            const Value& first = value.front();
            param->valueType = DataTypes::parseType(first);
            if (first.is_object())
                describeEntries(first);
            else if (first.is_array() && DataTypes::canHoldSubParams(param->valueType))
                param->addSubParam(describeStructure(first, "array"));
        }
    } else if (!value.is_number() && !value.is_string() && !value.is_boolean()) {
        param->valueType = DataType::typeString;
    }
    return param;
}

} // namespace tarnis
