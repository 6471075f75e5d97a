#pragma once

#include "workflow/param/WorkflowParam.h"

#include <string>

namespace tarnis {

// Fills a template: for each direct sub-parameter of `params` in order, every "{{" + name + "}}" becomes the text
// form of its runtime value ("" when it has none). Replacement is literal, each step working on the previous result.
std::string resolveVar(std::string text, const WorkflowParam& params);
// The same, filling `text` where it is.
void resolveVarInPlace(std::string& text, const WorkflowParam& params);

} // namespace tarnis
