/*
 * Keeps a task's variables as an ordered list of shared parameters and converts that list to and
 * from JSON. Names are looked up by a linear scan, and newVariable uses the same scan to find a
 * free name.
 */
#include "task/TaskVariables.h"

#include "json/JsonReaders.h"

#include <algorithm>

namespace tarnis {

WorkflowParamPtr TaskVariables::newVariable(std::optional<std::string> name)
{
    if (!name) {
        // With variable1 and variable3 present, n starts at 3, is taken, and becomes 4; the gap at
        // 2 is not filled.
        std::size_t n = variables.size() + 1;
        while (variableWithName("variable" + std::to_string(n)))
            ++n;
        name = "variable" + std::to_string(n);
    }
    // A name given by the caller is not checked for duplicates, so look it up with
    // variableWithName first.
    auto variable = std::make_shared<WorkflowParam>(*name, DataType::typeString);
    variables.push_back(variable);
    return variable;
}

void TaskVariables::remove(const WorkflowParam& variable)
{
    // Removes only the first equal entry. The argument may be that entry itself, so do not use it
    // afterwards unless another pointer keeps it alive.
    auto it = std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return *v == variable; });
    if (it != variables.end())
        variables.erase(it);
}

WorkflowParamPtr TaskVariables::variableWithName(const std::string& name) const
{
    // With duplicate names the earliest variable wins.
    for (const auto& variable : variables) {
        if (variable->name == name)
            return variable;
    }
    return nullptr;
}

Value TaskVariables::toJson() const
{
    Value list = Value::array();
    for (const auto& variable : variables)
        list.push_back(variable->toJson());
    Value map = Value::object();
    map["variables"] = std::move(list);
    return map;
}

std::shared_ptr<TaskVariables> TaskVariables::fromJson(const Value& map)
{
    auto result = std::make_shared<TaskVariables>();
    const Value& list = field(map, "variables");
    noteSkippedEntries(list, "变量");
    // A missing or malformed list gives an empty set of variables, not a null pointer.
    if (!list.is_array())
        return result;
    // A variable that cannot be read is left out alone: the others still load.
    for (const auto& entry : list) {
        if (!entry.is_object())
            continue;
        try {
            result->variables.push_back(WorkflowParam::fromJson(entry));
        } catch (const std::exception& error) {
            const auto name = checkString(field(entry, "name"));
            ReadNotes::unreadable(name ? "变量“" + *name + "”" : std::string("一个未命名的变量"), error, "已略去");
        }
    }
    return result;
}

} // namespace tarnis
