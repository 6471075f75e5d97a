/*
 * Holds a run's outcome as a state plus an optional failure text. The create functions pair the
 * two consistently: only createFailed sets a message.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnis {

enum class NodeExecutionState {
    ready,
    running,
    completed,
    failed,
};

namespace NodeExecutionStates {

const char* value(NodeExecutionState state);
const char* label(NodeExecutionState state);
NodeExecutionState fromValue(std::string_view text);

} // namespace NodeExecutionStates

// The outcome of a node's latest run; the failure text only for a failed run.
struct NodeExecutionResult {
    NodeExecutionState state = NodeExecutionState::ready;
    std::optional<std::string> message;

    // The empty braces take the member defaults: ready, with no message.
    static NodeExecutionResult createReady() { return {}; }
    static NodeExecutionResult createRunning() { return {NodeExecutionState::running, std::nullopt}; }
    static NodeExecutionResult createCompleted() { return {NodeExecutionState::completed, std::nullopt}; }
    // Takes the text by value and moves it in; an empty string still counts as a present message.
    static NodeExecutionResult createFailed(std::string message)
    {
        return {NodeExecutionState::failed, std::move(message)};
    }

    // Compares state and message, so two failed results with different texts are unequal.
    friend bool operator==(const NodeExecutionResult&, const NodeExecutionResult&) = default;
};

} // namespace tarnis
