#include "runner/TerminalDialogHost.h"

#include <QString>

namespace tarnis {

QCoro::Task<std::optional<std::string>> TerminalDialogHost::textInputDialog(
    std::string title, std::optional<std::string> initialValue)
{
    std::fprintf(_out, "%s", title.c_str());
    if (initialValue && !initialValue->empty())
        std::fprintf(_out, " [%s]", initialValue->c_str());
    std::fprintf(_out, ": ");
    std::fflush(_out);
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(_in)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!any)
        co_return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // Values are UTF-8 throughout; bytes of another encoding (a terminal in a legacy code page) become U+FFFD.
    co_return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toStdString();
}

} // namespace tarnis
