#pragma once

#include <string>

namespace tarnis::EcmaScript {

// Runs a script in a new, bare global (the standard library only: no page, no host objects) of the engine that
// runs the regular expressions, and gives its completion value as text (ECMAScript's ToString). For checking
// scripts that this program generates: what a script defines stays in its own global. A syntax error or a thrown
// exception fails with "脚本错误: " and the engine's message; a script running over a second, or recursing too deep,
// fails with "脚本错误: 运行超时或递归过深". Main thread only, as EcmaRegex.
std::string evaluateToText(const std::string& script);

} // namespace tarnis::EcmaScript
