#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace tarnis {

// What a screen offers to code that runs outside any screen but must ask the user something (the input node while
// a workflow runs). The task editor fills it in while it is shown; the headless runner asks on the terminal.
class DialogHost {
public:
    virtual ~DialogHost() = default;

    // A dialog with a title and one text field: the text on "确定" (the empty text included), nothing on "取消".
    virtual QCoro::Task<std::optional<std::string>> textInputDialog(
        std::string title, std::optional<std::string> initialValue = std::nullopt) = 0;
};

// Process-wide context, created on first use and never replaced.
class GlobalContext final {
public:
    static GlobalContext& instance();

    // The dialog host of the task editor currently shown, or nothing.
    DialogHost* editorContext = nullptr;

private:
    GlobalContext() = default;
};

} // namespace tarnis
