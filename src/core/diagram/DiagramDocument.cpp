// The diagram document: reading and writing DiagramModel as JSON text.
#include "diagram/DiagramModel.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"
#include "json/JsonText.h"
#include "json/TypeCheck.h"
#include "serialization/ElementFields.h"
#include "serialization/SerDes.h"

#include <simdjson.h>

#include <array>

#include <cstdio>

namespace tarnis {

namespace {

// A missing key and an explicit null look the same to the caller, since both come back as a null
// value. Optional fields then read as none, while readString, readInt, readDouble and readArray
// throw their wrong-type error on it.
const Value& required(const Value& map, const char* key)
{
    if (!map.is_object())
        throwWrongType(map, "Map<String, dynamic>");
    auto it = map.find(key);
    if (it == map.end()) {
        // Static because a reference is returned: a null held in a local variable would be
        // destroyed before the caller could look at it.
        static const Value nothing;
        return nothing;
    }
    return *it;
}

// Coordinates are floating point; an integer is refused so that a document cannot silently change meaning.
double readDouble(const Value& value)
{
    if (!value.is_number_float())
        throwWrongType(value, "double");
    return value.get<double>();
}

std::int64_t readInt(const Value& value)
{
    const auto number = int64Of(value);
    if (!number)
        throwWrongType(value, "int");
    return *number;
}

std::string readString(const Value& value)
{
    if (!value.is_string())
        throwWrongType(value, "String");
    return value.get<std::string>();
}

std::optional<std::string> readOptionalString(const Value& value)
{
    if (value.is_null())
        return std::nullopt;
    return readString(value);
}

// Hands back the same object and not a copy, so a caller can loop over the result for as long as
// the document that holds it is alive.
const Value& readArray(const Value& value)
{
    if (!value.is_array())
        throwWrongType(value, "List<dynamic>");
    return value;
}

// A list of two floating point numbers. A shorter list is refused before it is indexed, and
// entries after the second are ignored, so [1.0, 2.0, 3.0] reads as (1, 2).
DiagramPoint readPoint(const Value& value)
{
    const Value& array = readArray(value);
    if (array.size() < 2)
        throw Failure("RangeError (index): Invalid value: Valid value range is empty: 1");
    return {readDouble(array[0]), readDouble(array[1])};
}

// Sizes share the two-number form of points, so the first number becomes the width and the second
// the height, with the same errors.
DiagramSize readSize(const Value& value)
{
    const DiagramPoint point = readPoint(value);
    return {point.x, point.y};
}

// Leading zeros are not written: 0x00ff0000 becomes "ff0000" and 0 becomes "0". parseColor
// therefore has to accept fewer than eight digits. The buffer easily holds the longest result,
// eight digits and the terminator.
std::string colorHex(DiagramColor color)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(color.argb));
    return buffer;
}

// Turns one to eight hexadecimal digits back into the 32-bit colour, the reverse of colorHex:
// "ff0000" gives 0x00ff0000.
DiagramColor parseColor(const Value& value)
{
    const std::string text = readString(value);
    // The digits are checked by hand because std::stoul is more lenient: it skips leading spaces,
    // takes a sign or an "0x" prefix and stops quietly at the first other character. Eight digits
    // at most also keep the value within 32 bits, so the cast below loses nothing.
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw Failure("FormatException: Invalid radix-16 number: " + text);
    return DiagramColor{static_cast<std::uint32_t>(std::stoul(text, nullptr, 16))};
}

// Enums are stored as their index. The count is the number of accepted values, so 3 admits 0, 1
// and 2. It is passed by hand and must follow the enum when values are added, here and in the
// matching checks of direct::style.
template <class E>
E readEnum(const Value& value, int count)
{
    const std::int64_t index = readInt(value);
    if (index < 0 || index >= count)
        throw Failure("RangeError (index): Invalid value: Not in inclusive range 0.." + std::to_string(count - 1)
            + ": " + std::to_string(index));
    return static_cast<E>(index);
}

// Every field is required, and the first one that is missing or of the wrong type ends the reading
// with an exception. A style is not filled in with defaults.
DiagramLinkStyle readStyle(const Value& map)
{
    if (!map.is_object())
        throwWrongType(map, "Map<String, dynamic>");
    DiagramLinkStyle style;
    style.lineType = readEnum<DiagramLineType>(required(map, "line_type"), 3);
    style.arrowType = readEnum<DiagramArrowType>(required(map, "arrow_type"), 6);
    style.backArrowType = readEnum<DiagramArrowType>(required(map, "back_arrow_type"), 6);
    style.arrowSize = readDouble(required(map, "arrow_size"));
    style.backArrowSize = readDouble(required(map, "back_arrow_size"));
    style.lineWidth = readDouble(required(map, "line_width"));
    style.color = parseColor(required(map, "color"));
    return style;
}

// The general reader of a component, working on a Value. It throws at the first field that does
// not fit, so the order of these statements decides which error is reported when several fields
// are wrong. direct::component must give the same result for the input it accepts.
DiagramComponentPtr readComponent(const Value& map, const DiagramModel::DataDecoder& decodeData)
{
    auto component = std::make_shared<DiagramComponent>();
    component->id = readString(required(map, "id"));
    component->position = readPoint(required(map, "position"));
    component->size = readSize(required(map, "size"));
    component->minSize = readSize(required(map, "min_size"));
    component->type = readOptionalString(required(map, "type"));
    component->zOrder = readInt(required(map, "z_order"));
    component->parentId = readOptionalString(required(map, "parent_id"));
    for (const auto& child : readArray(required(map, "children_ids")))
        component->childrenIds.push_back(readString(child));
    for (const auto& entry : readArray(required(map, "connections"))) {
        DiagramConnection connection;
        // Zero means outgoing and any other integer means incoming, so an unknown direction is not
        // an error. direct::connection follows the same rule.
        connection.direction = readInt(required(entry, "type")) == 0 ? DiagramConnectionDirection::outgoing
                                                                     : DiagramConnectionDirection::incoming;
        connection.connectionId = readString(required(entry, "connection_id"));
        connection.otherComponentId = readString(required(entry, "other_component_id"));
        component->connections.push_back(std::move(connection));
    }
    // The data has to be an object before the decoder sees it, so a decoder can count on being
    // given a map.
    const Value& data = required(map, "dynamic_data");
    if (!data.is_object())
        throwWrongType(data, "Map<String, dynamic>");
    component->data = decodeData(data);
    return component;
}

// What the direct reader below accepts: exactly the forms `toDocument` writes.
namespace direct {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The view points into memory owned by the parser, so the text is copied into the caller's string,
// which may outlive the parsed document.
bool text(const element& value, std::string& out)
{
    std::string_view view;
    if (value.get_string().get(view) != simdjson::SUCCESS)
        return false;
    out.assign(view);
    return true;
}

// A null clears the output instead of leaving it alone. That matters for a repeated key, where a
// later null has to replace an earlier text.
bool optionalText(const element& value, std::optional<std::string>& out)
{
    if (value.is_null()) {
        out.reset();
        return true;
    }
    std::string read;
    if (!text(value, read))
        return false;
    out = std::move(read);
    return true;
}

bool integer(const element& value, std::int64_t& out)
{
    // Unsigned numbers beyond the signed range are left to the general reader, which refuses them.
    return value.type() == element_type::INT64 && value.get_int64().get(out) == simdjson::SUCCESS;
}

// Both numbers must have been parsed as doubles. [260, 12.0] is turned down here because 260 is an
// integer, and the general reader then reports it.
bool pair(const element& value, double& first, double& second)
{
    simdjson::dom::array list;
    if (value.get_array().get(list) != simdjson::SUCCESS || list.size() < 2)
        return false;
    // The unchecked accessors rely on the tests around them: the length test makes entries 0 and 1
    // exist, and the type test makes the later reads as double valid. Keep the tests ahead of
    // them.
    const element a = list.at(0).value_unsafe();
    const element b = list.at(1).value_unsafe();
    if (a.type() != element_type::DOUBLE || b.type() != element_type::DOUBLE)
        return false;
    first = a.get_double().value_unsafe();
    second = b.get_double().value_unsafe();
    return true;
}

// Reads the keys in whatever order they come and passes over unknown ones. Each flag records that
// its key was present and well formed, so an entry lacking one of the three is refused at the end.
bool connection(const element& value, DiagramConnection& out)
{
    simdjson::dom::object map;
    if (value.get_object().get(map) != simdjson::SUCCESS)
        return false;
    bool type = false;
    bool connectionId = false;
    bool otherId = false;
    for (const auto field : map) {
        if (field.key == "type") {
            std::int64_t direction = 0;
            if (!(type = integer(field.value, direction)))
                return false;
            out.direction =
                direction == 0 ? DiagramConnectionDirection::outgoing : DiagramConnectionDirection::incoming;
        } else if (field.key == "connection_id") {
            if (!(connectionId = text(field.value, out.connectionId)))
                return false;
        } else if (field.key == "other_component_id") {
            if (!(otherId = text(field.value, out.otherComponentId)))
                return false;
        }
    }
    return type && connectionId && otherId;
}

// A component straight from the parsed text, without a Value of its envelope; nothing at the first thing not in
// the form `toDocument` writes, which the general reader then reads, with its errors. A repeated key takes its last
// value, as there.
DiagramComponentPtr component(
    const element& value, const DiagramModel::DataDecoder& decodeData, bool readsRegisteredTypes)
{
    // Nothing is thrown for a bad form; the null result makes _fromDocument read the same entry
    // again with readComponent. An exception from the data decoder is different: it is passed on
    // to the caller.
    simdjson::dom::object map;
    if (value.get_object().get(map) != simdjson::SUCCESS)
        return nullptr;
    auto component = std::make_shared<DiagramComponent>();
    const element* data = nullptr;
    element dataElement;
    // One bit for each key that must be present. "type" and "parent_id" have no bit, because the
    // general reader also takes their absence as none. "dynamic_data" is tracked by the pointer
    // above instead.
    unsigned seen = 0;
    enum : unsigned { kId = 1, kPosition = 2, kSize = 4, kMinSize = 8, kZOrder = 16, kChildren = 32, kLinks = 64 };
    for (const auto field : map) {
        const std::string_view key = field.key;
        bool ok = true;
        if (key == "id") {
            ok = text(field.value, component->id);
            seen |= kId;
        } else if (key == "position") {
            ok = pair(field.value, component->position.x, component->position.y);
            seen |= kPosition;
        } else if (key == "size") {
            ok = pair(field.value, component->size.width, component->size.height);
            seen |= kSize;
        } else if (key == "min_size") {
            ok = pair(field.value, component->minSize.width, component->minSize.height);
            seen |= kMinSize;
        } else if (key == "type") {
            ok = optionalText(field.value, component->type);
        } else if (key == "z_order") {
            std::int64_t order = 0;
            ok = integer(field.value, order);
            component->zOrder = order;
            seen |= kZOrder;
        } else if (key == "parent_id") {
            ok = optionalText(field.value, component->parentId);
        } else if (key == "children_ids") {
            simdjson::dom::array list;
            if (field.value.get_array().get(list) != simdjson::SUCCESS)
                return nullptr;
            // Cleared first so that a repeated key replaces the earlier list instead of adding to
            // it. The connections and a link's points are treated likewise.
            component->childrenIds.clear();
            for (const auto child : list) {
                std::string id;
                // The break only leaves the inner loop. The false left in ok then makes the check
                // after the key chain return nothing. An empty list leaves ok true and is
                // accepted.
                if (!(ok = text(child, id)))
                    break;
                component->childrenIds.push_back(std::move(id));
            }
            seen |= kChildren;
        } else if (key == "connections") {
            simdjson::dom::array list;
            if (field.value.get_array().get(list) != simdjson::SUCCESS)
                return nullptr;
            component->connections.clear();
            for (const auto entry : list) {
                DiagramConnection read;
                if (!(ok = connection(entry, read)))
                    break;
                component->connections.push_back(std::move(read));
            }
            seen |= kLinks;
        } else if (key == "dynamic_data") {
            ok = field.value.type() == element_type::OBJECT;
            // The element is copied out because the field belongs to one turn of the loop. It is
            // decoded only after the loop, so no data is built for a component that turns out
            // incomplete, and a repeated key costs one decoding.
            dataElement = field.value;
            data = &dataElement;
        }
        if (!ok)
            return nullptr;
    }
    // The bits add up to 127 when all seven keys were met. If just "z_order" is missing the sum is
    // 111, and the component goes to the general reader.
    if (seen != (kId | kPosition | kSize | kMinSize | kZOrder | kChildren | kLinks) || !data)
        return nullptr;
    // Data in the exact form its class writes is read straight from the text; anything else through a Value.
    if (readsRegisteredTypes)
        component->data = SerDes::readElement(*data);
    // Reached when SerDes::readElement gave nothing, or when the caller supplied its own decoder
    // and the registered types must not be tried. Only at this point is a Value built, and only
    // for the data.
    if (!component->data)
        component->data = decodeData(valueOfElement(*data));
    return component;
}

// A link's style in the form `toDocument` writes, each key once; false for anything else.
bool style(const element& value, DiagramLinkStyle& out)
{
    static constexpr std::array<std::string_view, 7> kKeys = {
        "line_type", "arrow_type", "back_arrow_type", "arrow_size", "back_arrow_size", "line_width", "color"};
    // The elements land in the order of kKeys, which is why the code below uses plain indexes: 0
    // to 2 are the enums, 3 to 5 the doubles and 6 the colour. Adding or moving a key means
    // renumbering them.
    std::array<element, kKeys.size()> at;
    if (!element_fields::match(value, kKeys, at))
        return false;
    // These tests repeat the limits of readStyle, readEnum and parseColor without throwing. The
    // output is written only after all of them pass, so a refused style leaves it unchanged. They
    // also make the casts and std::stoul below valid.
    std::int64_t line = 0;
    std::int64_t arrow = 0;
    std::int64_t backArrow = 0;
    std::string_view color;
    if (!integer(at[0], line) || line < 0 || line >= 3 || !integer(at[1], arrow) || arrow < 0 || arrow >= 6
        || !integer(at[2], backArrow) || backArrow < 0 || backArrow >= 6 || at[3].type() != element_type::DOUBLE
        || at[4].type() != element_type::DOUBLE || at[5].type() != element_type::DOUBLE
        || at[6].get_string().get(color) != simdjson::SUCCESS || color.empty() || color.size() > 8
        || color.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return false;
    out.lineType = static_cast<DiagramLineType>(line);
    out.arrowType = static_cast<DiagramArrowType>(arrow);
    out.backArrowType = static_cast<DiagramArrowType>(backArrow);
    out.arrowSize = at[3].get_double().value_unsafe();
    out.backArrowSize = at[4].get_double().value_unsafe();
    out.lineWidth = at[5].get_double().value_unsafe();
    out.color = DiagramColor {static_cast<std::uint32_t>(std::stoul(std::string(color), nullptr, 16))};
    return true;
}

// A link straight from the parsed text; nothing at the first thing readLink could fail on. As there, other keys
// are passed over (its data is not read back) and a repeated key takes its last value.
DiagramLinkPtr link(const element& value)
{
    simdjson::dom::object map;
    if (value.get_object().get(map) != simdjson::SUCCESS)
        return nullptr;
    auto link = std::make_shared<DiagramLink>();
    // All five keys are required and each has its bit, for a total of 31. "dynamic_data" has none,
    // so a link without it is still read here.
    unsigned seen = 0;
    enum : unsigned { kId = 1, kSource = 2, kTarget = 4, kStyle = 8, kPoints = 16 };
    for (const auto field : map) {
        const std::string_view key = field.key;
        bool ok = true;
        if (key == "id") {
            ok = text(field.value, link->id);
            seen |= kId;
        } else if (key == "source_component_id") {
            ok = text(field.value, link->sourceComponentId);
            seen |= kSource;
        } else if (key == "target_component_id") {
            ok = text(field.value, link->targetComponentId);
            seen |= kTarget;
        } else if (key == "link_style") {
            ok = style(field.value, link->style);
            seen |= kStyle;
        } else if (key == "link_points") {
            simdjson::dom::array list;
            if (field.value.get_array().get(list) != simdjson::SUCCESS)
                return nullptr;
            link->points.clear();
            // Reserving is only for speed. An empty list is accepted as it stands; _refreshEnds
            // brings a link up to two points when its ends are next worked out.
            link->points.reserve(list.size());
            for (const auto point : list) {
                DiagramPoint read;
                if (!(ok = pair(point, read.x, read.y)))
                    break;
                link->points.push_back(read);
            }
            seen |= kPoints;
        }
        if (!ok)
            return nullptr;
    }
    if (seen != (kId | kSource | kTarget | kStyle | kPoints))
        return nullptr;
    return link;
}

} // namespace direct

// The general reader of a link, used for its exceptions when direct::link gives nothing. As with
// components, the first field that does not fit decides the error.
DiagramLinkPtr readLink(const Value& map)
{
    auto link = std::make_shared<DiagramLink>();
    link->id = readString(required(map, "id"));
    link->sourceComponentId = readString(required(map, "source_component_id"));
    link->targetComponentId = readString(required(map, "target_component_id"));
    link->style = readStyle(required(map, "link_style"));
    for (const auto& point : readArray(required(map, "link_points")))
        link->points.push_back(readPoint(point));
    // Link data is not read back: every loaded link has none.
    return link;
}

} // namespace

// Writes the components and then the links, in the order in which the model holds them, so that
// order survives saving and loading. The key names and the kinds of numbers must match both
// readers in this document. A link's jointsVisible is not written, so its joints are hidden after
// loading.
std::string DiagramModel::toDocument() const
{
    // Written straight to text: a document of thousands of components never exists as one tree.
    JsonTextWriter out;
    // Coordinates go through number and not integer, because both readers insist on floating point
    // here.
    const auto pair = [&](double a, double b) {
        out.raw("[");
        out.number(a);
        out.raw(",");
        out.number(b);
        out.raw("]");
    };
    const auto optionalString = [&](const std::optional<std::string>& text) {
        if (text)
            out.string(*text);
        else
            out.raw("null");
    };
    out.raw("{\"components\":[");
    bool firstComponent = true;
    // The identifier written is the component's own field and not the map key. Loading uses that
    // field as the key again, so the two have to agree.
    for (const auto& [id, component] : _components) {
        out.raw(firstComponent ? "{\"id\":" : ",{\"id\":");
        firstComponent = false;
        out.string(component->id);
        out.raw(",\"position\":");
        pair(component->position.x, component->position.y);
        out.raw(",\"size\":");
        pair(component->size.width, component->size.height);
        out.raw(",\"min_size\":");
        pair(component->minSize.width, component->minSize.height);
        out.raw(",\"type\":");
        optionalString(component->type);
        out.raw(",\"z_order\":");
        out.integer(component->zOrder);
        out.raw(",\"parent_id\":");
        optionalString(component->parentId);
        out.raw(",\"children_ids\":[");
        for (std::size_t i = 0; i < component->childrenIds.size(); ++i) {
            if (i > 0)
                out.raw(",");
            out.string(component->childrenIds[i]);
        }
        out.raw("],\"connections\":[");
        for (std::size_t i = 0; i < component->connections.size(); ++i) {
            const auto& connection = component->connections[i];
            out.raw(i > 0 ? ",{\"type\":" : "{\"type\":");
            // Directions, line types and arrow types are saved as the numeric values of their
            // enums. Renumbering an enum would change the meaning of documents already saved.
            out.integer(static_cast<int>(connection.direction));
            out.raw(",\"connection_id\":");
            out.string(connection.connectionId);
            out.raw(",\"other_component_id\":");
            out.string(connection.otherComponentId);
            out.raw("}");
        }
        out.raw("],\"dynamic_data\":");
        if (component->data)
            component->data->writeJson(out);
        else
            out.raw("null");
        out.raw("}");
    }
    out.raw("],\"links\":[");
    bool firstLink = true;
    for (const auto& [id, link] : _links) {
        out.raw(firstLink ? "{\"id\":" : ",{\"id\":");
        firstLink = false;
        out.string(link->id);
        out.raw(",\"source_component_id\":");
        out.string(link->sourceComponentId);
        out.raw(",\"target_component_id\":");
        out.string(link->targetComponentId);
        out.raw(",\"link_style\":{\"line_type\":");
        out.integer(static_cast<int>(link->style.lineType));
        out.raw(",\"arrow_type\":");
        out.integer(static_cast<int>(link->style.arrowType));
        out.raw(",\"back_arrow_type\":");
        out.integer(static_cast<int>(link->style.backArrowType));
        out.raw(",\"arrow_size\":");
        out.number(link->style.arrowSize);
        out.raw(",\"back_arrow_size\":");
        out.number(link->style.backArrowSize);
        out.raw(",\"line_width\":");
        out.number(link->style.lineWidth);
        out.raw(",\"color\":");
        out.string(colorHex(link->style.color));
        out.raw("}");
        out.raw(",\"link_points\":[");
        for (std::size_t i = 0; i < link->points.size(); ++i) {
            if (i > 0)
                out.raw(",");
            pair(link->points[i].x, link->points[i].y);
        }
        out.raw("],\"dynamic_data\":");
        if (link->data) {
            out.raw("{\"startLabel\":");
            out.string(link->data->startLabel);
            out.raw(",\"endLabel\":");
            out.string(link->data->endLabel);
            out.raw("}");
        } else {
            out.raw("null");
        }
        out.raw("}");
    }
    out.raw("]}");
    // The writer is local and about to be destroyed, so its text is moved out to avoid copying a
    // large document.
    return std::move(out.text());
}

// The usual way to load: data is read as registered types, straight from the text where possible.
// The decoder passed here serves the entries for which that gives nothing.
void DiagramModel::fromDocument(const std::string& text)
{
    _fromDocument(text, [](const Value& map) { return SerDes::deserialize<BaseObject>(map); }, true);
}

// For callers with their own idea of the data. The false flag keeps SerDes::readElement out, so
// the given decoder receives the data of each component.
void DiagramModel::fromDocument(const std::string& text, const DataDecoder& decodeData)
{
    _fromDocument(text, decodeData, false);
}

// Parses into two local lists first and touches the model only once both are complete, so a
// document that fails halfway leaves the model as it was. What the model already holds is not
// removed here.
void DiagramModel::_fromDocument(const std::string& text, const DataDecoder& decodeData, bool readsRegisteredTypes)
{
    std::vector<DiagramComponentPtr> components;
    std::vector<DiagramLinkPtr> links;
    try {
        // Component by component from the parsed text; any other shape reads through one tree, for its errors.
        const ParsedJson parsed(text);
        if (parsed.isMapWithLists({"components", "links"})) {
            parsed.forEachElementInList("components", [&](const simdjson::dom::element& entry) {
                DiagramComponentPtr component = direct::component(entry, decodeData, readsRegisteredTypes);
                // The choice is made for each entry: one component in an unusual form takes the
                // slower route alone, while its neighbours are still read directly. If it is
                // really wrong, this call throws the error.
                if (!component)
                    component = readComponent(valueOfElement(entry), decodeData);
                components.push_back(std::move(component));
            });
            parsed.forEachElementInList("links", [&](const simdjson::dom::element& entry) {
                DiagramLinkPtr link = direct::link(entry);
                if (!link)
                    link = readLink(valueOfElement(entry));
                links.push_back(std::move(link));
            });
        } else {
            const Value document = parseForeignJson(text);
            for (const auto& entry : readArray(required(document, "components")))
                components.push_back(readComponent(entry, decodeData));
            for (const auto& entry : readArray(required(document, "links")))
                links.push_back(readLink(entry));
        }
    } catch (const nlohmann::json::exception& error) {
        // Parser exceptions become a Failure, so callers need not know the JSON library. A Failure
        // thrown by the readers passes through as it is.
        throw Failure(std::string("FormatException: ") + error.what());
    }
    // Only a document read as a whole is stored.
    for (auto& component : components) {
        // The id is copied out first because the pointer through which it is reached is moved away
        // in the same call.
        const std::string id = component->id;
        _components.put(id, std::move(component));
    }
    for (auto& link : links) {
        const std::string id = link->id;
        _links.put(id, std::move(link));
    }
    // Listeners are told once, after all entries are stored, with a reset and no id. Notifying for
    // each entry would show them links whose ends are not there yet.
    _linksChanged();
    structureChanged.notify(DiagramChange{DiagramChange::Kind::reset, {}});
    changed.notify();
}

} // namespace tarnis
