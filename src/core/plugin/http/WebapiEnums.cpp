/*
 * Maps the web API enumerations to their stored form and back. Values and labels come from tables
 * or fixed strings, and each reader compares exactly, with case, and ends in unknownValue(), which
 * throws, when nothing matches. The integer casts tie the tables to the order of the enumerators
 * in the header.
 */
#include "plugin/http/WebapiEnums.h"

#include "common/Failure.h"

#include <string>

namespace tarnis {

namespace {

[[noreturn]] void unknownValue(std::string_view text)
{
    throw ArgumentError("Unknown value: " + std::string(text));
}

// Indexed by the enumerator: header 0, body 1, query 2. Reordering either side alone would change
// the meaning of saved data.
constexpr const char* kLocationValues[] = {"HEADER", "BODY", "QUERY"};
constexpr const char* kContentTypeValues[] = {
    "multipart/form-data", "application/json", "application/x-www-form-urlencoded"};

} // namespace

namespace WebapiAuthTypes {

const char* value(WebapiAuthType)
{
    return "token";
}

const char* label(WebapiAuthType)
{
    return "Service token/API key";
}

WebapiAuthType fromValue(std::string_view text)
{
    if (text == "token")
        return WebapiAuthType::token;
    unknownValue(text);
}

} // namespace WebapiAuthTypes

namespace WebParamLocations {

const char* value(WebParamLocation location)
{
    return kLocationValues[static_cast<int>(location)];
}

const char* label(WebParamLocation location)
{
    return value(location);
}

WebParamLocation fromValue(std::string_view text)
{
    // The bound is the table's length and must grow with it. "BODY" matches at index 1 and gives
    // WebParamLocation::body; "body" fails.
    for (int i = 0; i < 3; ++i) {
        if (text == kLocationValues[i])
            return static_cast<WebParamLocation>(i);
    }
    unknownValue(text);
}

} // namespace WebParamLocations

namespace ApiRequestMethods {

std::int64_t code(ApiRequestMethod method)
{
    // The codes are written out rather than cast, so reordering the enumerators leaves stored
    // numbers unchanged.
    return method == ApiRequestMethod::get ? 1 : 0;
}

const char* label(ApiRequestMethod method)
{
    return method == ApiRequestMethod::get ? "GET" : "POST";
}

ApiRequestMethod fromCode(std::int64_t code)
{
    if (code == 0)
        return ApiRequestMethod::post;
    if (code == 1)
        return ApiRequestMethod::get;
    unknownValue(std::to_string(code));
}

} // namespace ApiRequestMethods

namespace HttpRequestContentTypes {

const char* value(HttpRequestContentType type)
{
    return kContentTypeValues[static_cast<int>(type)];
}

const char* label(HttpRequestContentType type)
{
    return value(type);
}

HttpRequestContentType fromValue(std::string_view text)
{
    for (int i = 0; i < 3; ++i) {
        if (text == kContentTypeValues[i])
            return static_cast<HttpRequestContentType>(i);
    }
    unknownValue(text);
}

} // namespace HttpRequestContentTypes

} // namespace tarnis
