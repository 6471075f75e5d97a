/*
 * Fixes the source to typed input and adds nothing else.
 */
#include "workflow/param/WorkflowValueConfigUserInput.h"

namespace tarnis {

WorkflowValueConfigUserInput::WorkflowValueConfigUserInput()
    : WorkflowValueConfig(WorkflowParamValueSource::fromInput)
{
}

} // namespace tarnis
