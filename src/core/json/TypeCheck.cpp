/*
 * Maps the kind of a JSON value to a type name, and that name to the Chinese words of a thrown
 * TypeFailure, so the names returned by `jsonTypeName` and the keys of `kWords` must stay in step.
 */
#include "json/TypeCheck.h"

#include "common/Failure.h"
#include "json/JsonReaders.h"

#include <string>
#include <string_view>
#include <utility>

namespace tarnis {

const char* jsonTypeName(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::string:
        return "String";
    case Value::value_t::boolean:
        return "bool";
    case Value::value_t::number_integer:
        return "int";
    case Value::value_t::number_unsigned:
        // Beyond 64 bits a whole number is a decimal.
        return int64Of(value) ? "int" : "double";
    case Value::value_t::number_float:
        return "double";
    case Value::value_t::array:
        return "List<dynamic>";
    case Value::value_t::object:
        return "Map<String, dynamic>";
    // Binary and discarded values end here too, along with null.
    default:
        return "Null";
    }
}

namespace {

std::string kindInWords(std::string_view kind)
{
    static constexpr std::pair<std::string_view, std::string_view> kWords[] = {{"String", "文本"}, {"bool", "布尔值"},
        {"int", "整数"}, {"double", "小数"}, {"num", "数字"}, {"List<dynamic>", "列表"},
        {"Map<String, dynamic>", "对象"}, {"Null", "空值"}};
    for (const auto& [name, words] : kWords) {
        if (name == kind)
            return std::string(words);
    }
    // A name outside the table is shown as it stands, so a kind lacking an entry still gives a
    // message.
    return std::string(kind);
}

} // namespace

void throwWrongType(const Value& value, const char* expected)
{
    throw TypeFailure("类型不符：需要" + kindInWords(expected) + "，实际是" + kindInWords(jsonTypeName(value)));
}

} // namespace tarnis
