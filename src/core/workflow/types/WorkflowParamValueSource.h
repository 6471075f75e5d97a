#pragma once

#include <string_view>

namespace tarnis {

// Where a parameter's value comes from when its node runs.
enum class WorkflowParamValueSource {
    fromNodeOutput,
    fromInput,
    fromDataset,
    fromRuntime,
};

namespace WorkflowParamValueSources {

// The stored value: "nodeOutput", "input", "dataset", "runtime".
const char* value(WorkflowParamValueSource source);
const char* label(WorkflowParamValueSource source);
// ArgumentError "Unknown value: " + text for a text that names no source.
WorkflowParamValueSource fromValue(std::string_view text);

} // namespace WorkflowParamValueSources

} // namespace tarnis
