#pragma once

#include "json/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarnis {

// The outcome of one browser method call.
struct ExecutionResult {
    static constexpr std::int64_t kSuccess = 1000;
    static constexpr std::int64_t kPageNotLoaded = 2000;
    static constexpr std::int64_t kFailure = -1;

    std::int64_t code = kFailure;
    std::optional<std::string> message;
    Value data; // null when absent

    // A failure described by `message`.
    static ExecutionResult create(std::string message);
    static ExecutionResult createSuccessResult(Value data);
    // The page did not load.
    static ExecutionResult createFailedResult();

    bool isSuccess() const { return code == kSuccess; }
};

} // namespace tarnis
