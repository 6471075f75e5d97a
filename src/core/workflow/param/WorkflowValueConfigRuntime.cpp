/*
 * Fixes the source to the runtime one; reading ignores the map because the class holds no further
 * data.
 */
#include "workflow/param/WorkflowValueConfigRuntime.h"

namespace tarnis {

WorkflowValueConfigRuntime::WorkflowValueConfigRuntime()
    : WorkflowValueConfig(WorkflowParamValueSource::fromRuntime)
{
}

std::shared_ptr<WorkflowValueConfigRuntime> WorkflowValueConfigRuntime::fromJson(const Value&)
{
    return std::make_shared<WorkflowValueConfigRuntime>();
}

} // namespace tarnis
