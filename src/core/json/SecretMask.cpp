#include "json/SecretMask.h"

#include "json/Value.h"

#include <QByteArray>

namespace tarnis {

namespace {

constexpr std::size_t kShortest = 4;
constexpr const char* kMask = "***";

void replaceAll(std::string& text, const std::string& secret)
{
    if (secret.size() < kShortest)
        return;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), kMask);
}

} // namespace

std::string maskSecrets(std::string text, const std::vector<std::optional<std::string>>& secrets)
{
    for (const auto& secret : secrets) {
        if (!secret || secret->size() < kShortest)
            continue;
        replaceAll(text, *secret);
        // Inside JSON text, as a server that echoes the request in its error answer writes it.
        const std::string escaped = Value(*secret).dump(-1, ' ', false, Value::error_handler_t::replace);
        replaceAll(text, escaped.substr(1, escaped.size() - 2));
        // In an address or a form body.
        replaceAll(text, QByteArray::fromStdString(*secret).toPercentEncoding().toStdString());
    }
    return text;
}

} // namespace tarnis
