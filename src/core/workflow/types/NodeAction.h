#pragma once

#include <string_view>

namespace tarnis {

// The entries of a node's context menu.
enum class NodeAction {
    run,
    deleteNode, // stored as "delete"
    update,
    pluginDetail,
    runTo, // the run pauses before the node
    setBreakpoint,
    clearBreakpoint,
};

namespace NodeActions {

const char* value(NodeAction action);
const char* label(NodeAction action);
NodeAction fromValue(std::string_view text);

} // namespace NodeActions

} // namespace tarnis
