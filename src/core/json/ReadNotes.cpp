/*
 * Keeps a per-thread chain of open collectors linked through `_outer`: construction pushes one,
 * destruction pops it, and a note goes to the innermost alone.
 */
#include "json/ReadNotes.h"

#include "common/Failure.h"

namespace tarnis {

namespace {

thread_local ReadNotes* current = nullptr;

} // namespace

ReadNotes::ReadNotes()
    : _outer(current)
{
    current = this;
}

ReadNotes::~ReadNotes()
{
    // Collectors must be destroyed in reverse order of construction, on the thread that made them,
    // or `current` would point at the wrong one.
    current = _outer;
}

bool ReadNotes::collecting()
{
    return current != nullptr;
}

void ReadNotes::add(std::string note)
{
    if (current)
        current->_notes.push_back(std::move(note));
}

void ReadNotes::unreadable(const std::string& part, const std::string& reason, const std::string& outcome)
{
    if (current)
        add(part + "无法读取（" + reason + "），" + outcome);
}

void ReadNotes::unreadable(const std::string& part, const std::exception& error, const std::string& outcome)
{
    if (current)
        unreadable(part, failureText(error), outcome);
}

} // namespace tarnis
