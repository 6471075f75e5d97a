/*
 * Walks dotted paths through JSON values and splits such paths into parts. The two walkers follow
 * different rules: dataAtPath takes "[]" as a segment of its own and points into the value it was
 * given, while parseDataFromPath takes a numbered index attached to a key and returns a copy. For
 * the empty path the first gives the whole value, the second null.
 */
#include "json/DataPath.h"

#include "common/SameText.h"
#include "json/JsonReaders.h"

namespace tarnis {

std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> segments;
    if (path.empty())
        return segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        if (dot == std::string_view::npos) {
            // The rest after the last dot is added even when empty: "a." gives "a" and "", and
            // "a..b" gives "a", "" and "b".
            segments.emplace_back(path.substr(start));
            break;
        }
        segments.emplace_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return segments;
}

// The result is valid only while `output` lives and is not changed.
const Value* dataAtPath(const Value& output, std::string_view path)
{
    if (path.empty())
        return &output;
    const Value* current = &output;
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        const std::string_view segment = path.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (segment == "[]") {
            // An empty list, or a value that is no list, stays current and the walk goes on from
            // it: "a.[]" gives 7 over {"a":[7,8]} and 5 over {"a":5}.
            if (current->is_array() && !current->empty())
                current = &current->front();
        } else {
            if (!current->is_object())
                return nullptr;
            // The first entry of that name, as find gives it, without a call per key compared.
            const Value* entry = nullptr;
            for (const auto& [key, item] : *current->get_ptr<const Value::object_t*>()) {
                if (sameText(key, segment)) {
                    entry = &item;
                    break;
                }
            }
            // A null entry counts as missing. A null list element reached by a final "[]" is
            // returned as a pointer to that null instead.
            if (!entry || entry->is_null())
                return nullptr;
            current = entry;
        }
        if (dot == std::string_view::npos)
            return current;
        start = dot + 1;
    }
}

Value rawDataFromPath(const Value& output, std::string_view path)
{
    const Value* found = dataAtPath(output, path);
    return found ? *found : Value();
}

Value parseDataFromPath(const Value& data, std::string_view path)
{
    if (path.empty())
        return nullptr;
    const Value* current = &data;
    for (const auto& segment : splitPath(path)) {
        if (current->is_null())
            return nullptr;
        const std::size_t open = segment.find('[');
        // For "list[1]", `open` is 4 and `close` is 6, leaving the key "list" and the index text
        // "1". An empty segment has no "[", so back() is not called on it.
        if (open != std::string::npos && segment.back() == ']') {
            const std::string key = segment.substr(0, open);
            const std::size_t close = segment.find(']');
            const auto index = parseIntText(std::string_view(segment).substr(open + 1, close - open - 1));
            if (!index)
                return nullptr;
            if (!current->is_object())
                return nullptr;
            auto it = current->find(key);
            // The index parser accepts "-1", so the sign must be tested before the cast to an
            // unsigned position.
            if (it == current->end() || !it->is_array() || *index < 0
                || *index >= static_cast<std::int64_t>(it->size()))
                return nullptr;
            current = &(*it)[static_cast<std::size_t>(*index)];
            continue;
        }
        if (!current->is_object())
            return nullptr;
        auto it = current->find(segment);
        if (it == current->end())
            return nullptr;
        current = &*it;
    }
    return *current;
}

std::pair<std::string, std::string> splitNodeDataPath(std::string_view text)
{
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
        return {std::string(text), std::string()};
    // Later dots stay in the data path: "n1.data.x" gives "n1" and "data.x".
    return {std::string(text.substr(0, dot)), std::string(text.substr(dot + 1))};
}

} // namespace tarnis
