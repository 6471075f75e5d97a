#pragma once

#include "plugin/ExecutionResult.h"
#include "plugin/PluginMethod.h"
#include "plugin/WorkflowPlugin.h"
#include "workflow/param/WorkflowParam.h"

#include <qcoro/qcorotask.h>

#include <string_view>
#include <variant>
#include <vector>

namespace tarnis {

// What a call gives back: the decoded response of a web API method, or the result record of a browser method.
using PluginCallResult = std::variant<Value, ExecutionResult>;

// Runs one method call of one plugin kind. Callers create an executor per call and drop it afterwards.
class PluginExecutor {
public:
    PluginExecutor() = default;
    PluginExecutor(const PluginExecutor&) = delete;
    PluginExecutor& operator=(const PluginExecutor&) = delete;
    virtual ~PluginExecutor() = default;

    // `params` are the caller's input parameters (a node's, or a copy of the method's own).
    virtual QCoro::Task<PluginCallResult> execute(
        PluginMethodPtr method, std::vector<WorkflowParamPtr> params, WorkflowPluginPtr plugin) = 0;

    static WorkflowParamPtr paramWithName(const std::vector<WorkflowParamPtr>& params, std::string_view name);
    // The effective parameters of one call: the node's parameters that hold a value, then deep copies of the
    // method's parameters not yet named whose default is not empty, each with its default as runtime value. The
    // method's parameters are never changed.
    static std::vector<WorkflowParamPtr> mergeParams(
        const std::vector<WorkflowParamPtr>& methodParams, const std::vector<WorkflowParamPtr>& nodeParams);
};

} // namespace tarnis
