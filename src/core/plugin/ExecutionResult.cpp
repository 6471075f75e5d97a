/*
 * Builds the outcomes of a browser call: success carries data and no message, while both failures
 * carry a message and null data.
 */
#include "plugin/ExecutionResult.h"

namespace tarnis {

ExecutionResult ExecutionResult::create(std::string message)
{
    return ExecutionResult{kFailure, std::move(message), nullptr};
}

ExecutionResult ExecutionResult::createSuccessResult(Value data)
{
    return ExecutionResult{kSuccess, std::nullopt, std::move(data)};
}

ExecutionResult ExecutionResult::createFailedResult()
{
    return ExecutionResult{kPageNotLoaded, std::string("页面未能正确加载"), nullptr};
}

} // namespace tarnis
