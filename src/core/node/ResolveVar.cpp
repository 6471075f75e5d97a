/*
 * Fills placeholders in one pass over the parameters, rebuilding the text only for those it
 * contains. The buffers are per thread, so concurrent calls do not share them.
 */
#include "node/ResolveVar.h"

namespace tarnis {

std::string resolveVar(std::string text, const WorkflowParam& params)
{
    resolveVarInPlace(text, params);
    return text;
}

void resolveVarInPlace(std::string& text, const WorkflowParam& params)
{
    // Buffers kept from call to call: a template is filled on every pass of a loop.
    thread_local std::string placeholder;
    thread_local std::string converted;
    thread_local std::string result;
    for (const auto& param : params.subParams()) {
        placeholder.assign("{{").append(param->name).append("}}");
        std::size_t at = text.find(placeholder);
        if (at == std::string::npos)
            continue;
        std::string_view replacement;
        const Value& value = param->runtimeValue;
        if (value.is_string()) {
            // A string is viewed in place, without a copy; other values need `converted` to hold
            // their text.
            replacement = value.get_ref<const std::string&>();
        } else if (!value.is_null()) {
            converted = textOf(value);
            replacement = converted;
        }
        result.clear();
        std::size_t from = 0;
        // The search resumes behind each placeholder, so inserted text is not searched again for
        // the same name: "a{{x}}b{{x}}" with 1 gives "a1b1".
        for (; at != std::string::npos; at = text.find(placeholder, from)) {
            result.append(text, from, at - from);
            result += replacement;
            from = at + placeholder.size();
        }
        result.append(text, from, std::string::npos);
        text.swap(result);
    }
}

} // namespace tarnis
