#pragma once

#include <exception>
#include <string>

namespace tarnis {

// The family of failures. Each kind has a fixed text form, which is what a failed node records and a notice shows.
class Failure : public std::exception {
public:
    explicit Failure(std::string message);

    // The message as raised, without the kind's prefix.
    const std::string& message() const noexcept { return _message; }
    // The text shown to the user: the kind's prefix followed by the message.
    const std::string& text() const noexcept { return _text; }
    const char* what() const noexcept override { return _text.c_str(); }

protected:
    Failure(std::string prefix, std::string message);

private:
    std::string _message;
    std::string _text;
};

// "Exception: " + message.
class Exception : public Failure {
public:
    explicit Exception(std::string message);
};

// "Invalid argument(s): " + message.
class ArgumentError : public Failure {
public:
    explicit ArgumentError(std::string message);
};

// "Unsupported operation: " + message.
class UnsupportedError : public Failure {
public:
    explicit UnsupportedError(std::string message);
};

// A value of the wrong kind where another was required; its text is the message unchanged.
class TypeFailure : public Failure {
public:
    explicit TypeFailure(std::string message);
};

// The text form of any failure: a Failure's own text, otherwise the exception's description.
std::string failureText(const std::exception& error);

} // namespace tarnis
