/*
 * Reads and writes the record that says where a parameter's value comes from. Saving goes through
 * a map or straight to text; loading goes through `fromJson`, or through `fromElement`, which
 * takes a fast path over parsed text. That fast path answers null for whatever it does not
 * recognise instead of throwing. It also builds the runtime and node-output subclasses, choosing
 * by the stored type key.
 */
#include "workflow/param/WorkflowValueConfig.h"

#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "serialization/ElementFields.h"
#include "workflow/param/WorkflowValueConfigNoteOutput.h"
#include "workflow/param/WorkflowValueConfigRuntime.h"
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

WorkflowValueConfig::WorkflowValueConfig(WorkflowParamValueSource valueSource)
    : _valueSource(valueSource)
{
}

Value WorkflowValueConfig::toJson() const
{
    Value map = BaseObject::toJson();
    map["valueSource"] = WorkflowParamValueSources::value(_valueSource);
    return map;
}

// Both paths must give the same record, so a key added to `toJson` has to be added here too. The
// exact `typeid` test sends a new subclass down the general path until it is listed.
void WorkflowValueConfig::writeJson(JsonTextWriter& out) const
{
    // The classes that keep this map as it is; the others add keys of their own.
    if (typeid(*this) != typeid(WorkflowValueConfig) && typeid(*this) != typeid(WorkflowValueConfigUserInput)
        && typeid(*this) != typeid(WorkflowValueConfigRuntime)) {
        BaseObject::writeJson(out);
        return;
    }
    out.raw("{\"typeKey\":");
    // `typeKey()` is virtual, so a runtime source is written under its own key and a user-input
    // source under the plain one.
    out.string(typeKey());
    out.raw(",\"valueSource\":");
    out.string(WorkflowParamValueSources::value(_valueSource));
    out.raw("}");
}

std::shared_ptr<WorkflowValueConfig> WorkflowValueConfig::fromJson(const Value& map)
{
    const std::string source = checkString(field(map, "valueSource"), "input").value();
    return std::make_shared<WorkflowValueConfig>(WorkflowParamValueSources::fromValue(source));
}

BaseObjectPtr WorkflowValueConfig::fromElement(const simdjson::dom::element& map)
{
    namespace read = element_fields;
    simdjson::dom::object object;
    // The size check also protects the `begin()` dereference below, which needs at least one
    // entry.
    if (map.get_object().get(object) != simdjson::SUCCESS || object.size() < 2)
        return nullptr;
    // The first entry is taken as the type key before its name is checked; `match` then compares
    // the object with the expected keys.
    std::string_view typeKey;
    if (!read::text((*object.begin()).value, typeKey))
        return nullptr;
    if (typeKey == kTypeKey || typeKey == WorkflowValueConfigRuntime::kTypeKey) {
        static constexpr std::array<std::string_view, 2> kKeys = {"typeKey", "valueSource"};
        std::array<read::element, 2> at;
        std::optional<std::string> source;
        if (!read::match(map, kKeys, at) || !read::optionalText(at[1], source))
            return nullptr;
        // The runtime source's reader takes nothing from its map.
        if (typeKey == WorkflowValueConfigRuntime::kTypeKey)
            return std::make_shared<WorkflowValueConfigRuntime>();
        try {
            const auto valueSource = WorkflowParamValueSources::fromValue(source.value_or("input"));
            return std::make_shared<WorkflowValueConfig>(valueSource);
        } catch (const std::exception&) {
            return nullptr; // a source of no name fails there
        }
    }
    if (typeKey == WorkflowValueConfigNoteOutput::kTypeKey) {
        static constexpr std::array<std::string_view, 4> kKeys = {
            "typeKey", "valueSource", "sourceNodeId", "sourceParamPath"};
        std::array<read::element, 4> at;
        std::string_view source;
        std::optional<std::string> nodeId;
        std::optional<std::string> path;
        // The source has to be text, but its content is not used: the constructor fixes it to node
        // output. A missing node id stays absent, while a missing path becomes "".
        if (!read::match(map, kKeys, at) || !read::text(at[1], source) || !read::optionalText(at[2], nodeId)
            || !read::optionalText(at[3], path))
            return nullptr;
        return std::make_shared<WorkflowValueConfigNoteOutput>(std::move(nodeId), path.value_or(""));
    }
    // Other classes end here, for example the dataset source.
    return nullptr;
}

} // namespace tarnis
