#pragma once

#include <cstdint>
#include <string_view>

// The enumerations of web API plugins. Each namespace gives the stored value, the label shown on screens and the
// reader, which fails with ArgumentError "Unknown value: " + value for a value that names no member.

namespace tarnis {

enum class WebapiAuthType {
    token,
};

enum class WebParamLocation {
    header,
    body,
    query,
};

// Stored as an integer code.
enum class ApiRequestMethod {
    post,
    get,
};

// The stored value is also the label and the "Content-Type" of the request.
enum class HttpRequestContentType {
    formData,
    json,
    formUrlencoded,
};

namespace WebapiAuthTypes {
const char* value(WebapiAuthType type);
const char* label(WebapiAuthType type);
WebapiAuthType fromValue(std::string_view text);
} // namespace WebapiAuthTypes

namespace WebParamLocations {
const char* value(WebParamLocation location);
const char* label(WebParamLocation location);
WebParamLocation fromValue(std::string_view text);
} // namespace WebParamLocations

namespace ApiRequestMethods {
std::int64_t code(ApiRequestMethod method);
// "POST" or "GET", also the HTTP method.
const char* label(ApiRequestMethod method);
ApiRequestMethod fromCode(std::int64_t code);
} // namespace ApiRequestMethods

namespace HttpRequestContentTypes {
const char* value(HttpRequestContentType type);
const char* label(HttpRequestContentType type);
HttpRequestContentType fromValue(std::string_view text);
} // namespace HttpRequestContentTypes

} // namespace tarnis
