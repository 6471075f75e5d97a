/*
 * Builds each failure's message and its display text once, at construction, so text() and what()
 * can return references into the object without allocating.
 */
#include "common/Failure.h"

namespace tarnis {

Failure::Failure(std::string message)
    : _message(message)
    , _text(std::move(message))
{
}

// _text is built from _message, not from the moved-from parameter; this relies on _message being
// declared first.
Failure::Failure(std::string prefix, std::string message)
    : _message(std::move(message))
    , _text(std::move(prefix) + _message)
{
}

Exception::Exception(std::string message)
    : Failure("Exception: ", std::move(message))
{
}

ArgumentError::ArgumentError(std::string message)
    : Failure("Invalid argument(s): ", std::move(message))
{
}

UnsupportedError::UnsupportedError(std::string message)
    : Failure("Unsupported operation: ", std::move(message))
{
}

TypeFailure::TypeFailure(std::string message)
    : Failure(std::move(message))
{
}

std::string failureText(const std::exception& error)
{
    // The pointer form of dynamic_cast yields null for foreign exceptions instead of throwing.
    if (auto failure = dynamic_cast<const Failure*>(&error))
        return failure->text();
    return error.what();
}

} // namespace tarnis
