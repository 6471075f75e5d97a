#include "node/ResolveVar.h"

namespace tarnis {

std::string resolveVar(std::string text, const WorkflowParam& params)
{
    for (const auto& param : params.subParams()) {
        const std::string placeholder = "{{" + param->name + "}}";
        const std::string replacement = param->runtimeValue.is_null() ? std::string() : textOf(param->runtimeValue);
        std::string result;
        std::size_t from = 0;
        for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
            result.append(text, from, at - from);
            result += replacement;
            from = at + placeholder.size();
        }
        if (from == 0)
            continue;
        result.append(text, from, std::string::npos);
        text = std::move(result);
    }
    return text;
}

} // namespace tarnis
