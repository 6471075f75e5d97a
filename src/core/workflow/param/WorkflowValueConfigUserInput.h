#pragma once

#include "workflow/param/WorkflowValueConfig.h"

namespace tarnis {

// The value is the text the user typed. It has no type key of its own: it is written with the plain record's key,
// so it reads back as a plain record whose source is "input", which behaves the same everywhere.
class WorkflowValueConfigUserInput final : public WorkflowValueConfig {
public:
    WorkflowValueConfigUserInput();
};

} // namespace tarnis
