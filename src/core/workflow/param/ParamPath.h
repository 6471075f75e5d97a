#pragma once

#include "workflow/param/WorkflowParam.h"

#include <string_view>

namespace tarnis {

// The parameter of an output tree that a data path names, for type information and display. The first segment may
// name the root itself; "[]" steps over an array level. Nothing for the empty path or a path ending in "[]"; the
// exception "未找到参数: " + segment when a named sub-parameter does not exist.
WorkflowParamPtr outputParamFromPath(const WorkflowParamPtr& root, std::string_view path);

} // namespace tarnis
