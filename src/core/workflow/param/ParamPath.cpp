/*
 * Walks a parameter tree along a data path, segment by segment, to find the parameter it names.
 */
#include "workflow/param/ParamPath.h"

#include "json/DataPath.h"
#include "common/Failure.h"

namespace tarnis {

WorkflowParamPtr outputParamFromPath(const WorkflowParamPtr& root, std::string_view path)
{
    const auto segments = splitPath(path);
    WorkflowParamPtr current = root;
    for (std::size_t i = 0; i < segments.size() && current; ++i) {
        const std::string& segment = segments[i];
        const bool last = i + 1 == segments.size();
        // The element level has no parameter of its own, so current stays put; as the last segment
        // it ends the loop with nothing found.
        if (segment == "[]")
            continue;
        // Tested on the first segment alone: with root "out", the segments "out", "a" and "a" both
        // reach child "a".
        if (i == 0 && current->name == segment) {
            if (last)
                return current;
            continue;
        }
        auto sub = current->subParamByName(segment);
        if (!sub)
            throw Exception("未找到参数: " + segment);
        if (last)
            return sub;
        current = std::move(sub);
    }
    return nullptr;
}

} // namespace tarnis
