#pragma once

namespace tarnis {

// What a screen offers to code that runs outside any screen but must ask the user something (the input node while
// a workflow runs). The task editor fills it in while it is shown.
class DialogHost {
public:
    virtual ~DialogHost() = default;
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
