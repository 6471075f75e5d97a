/*
 * Constructs a parameter value config whose source is fixed to fromInput.
 */
#include "workflow/WorkflowValueConfigUserInput.h"

namespace tarnis {

WorkflowValueConfigUserInput::WorkflowValueConfigUserInput()
    : WorkflowValueConfig(WorkflowParamValueSource::fromInput)
{
}

} // namespace tarnis
