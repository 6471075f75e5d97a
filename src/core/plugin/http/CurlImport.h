#pragma once

#include "plugin/http/WebapiMethod.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnis {

// What a curl command line asks for, as far as a web API method can express it.
struct CurlRequest {
    std::string method; // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> data; // each -d / --data… argument, in order
    std::vector<std::pair<std::string, std::string>> form; // -F name=value
    std::set<std::size_t> formStrings; // indexes of `form` given with --form-string (no file reading)
    bool dataInQuery = false; // -G

    // "scheme://host[:port]" of the address.
    std::string origin() const;
};

// Reads a command line as a POSIX shell splits it ('…', "…", $'…' with all of bash's escapes, backslash line
// continuations), or as Windows cmd.exe does when it is written that way (^ escapes and continuations). Fails with a
// Failure naming what it cannot take: an unknown option, a method other than GET and POST, no address, data read
// from a file.
CurlRequest parseCurlCommand(std::string_view commandLine);

// What becomes of the credentials found in a command.
enum class CurlSecrets {
    protect, // kept as secret defaults (protected at rest by the parameter)
    drop,    // not kept: required parameters without a default
};

// A method for `request` below `baseUrl`: the path after the base address, query and header values as parameters
// with defaults, a JSON object body as typed body parameters, a form body as text ones. Credentials are the values
// of headers that carry them (Authorization, Cookie, -u and -b among them) and of query or body fields named like
// them (token, key, password...): with `protect` their parameters are secret and keep the value as default, with
// `drop` they are required and empty. Their names go to `secretNames`, in order.
// Fails when the address does not start with `baseUrl`.
WebapiMethodPtr methodFromCurl(const CurlRequest& request, const std::string& pluginId, const std::string& baseUrl,
    std::vector<std::string>* secretNames = nullptr, CurlSecrets secrets = CurlSecrets::drop);

} // namespace tarnis
