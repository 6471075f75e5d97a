#pragma once

#include "common/GlobalContext.h"

#include <cstdio>

namespace tarnis {

// Asks on the terminal: the title as the prompt, one line as the answer, read as UTF-8 (undecodable bytes become
// U+FFFD); end of input is "取消".
class TerminalDialogHost final : public DialogHost {
public:
    explicit TerminalDialogHost(std::FILE* in = stdin, std::FILE* out = stderr)
        : _in(in)
        , _out(out)
    {
    }

    QCoro::Task<std::optional<std::string>> textInputDialog(
        std::string title, std::optional<std::string> initialValue) override;

private:
    std::FILE* _in;
    std::FILE* _out;
};

} // namespace tarnis
