#pragma once

#include <exception>
#include <string>
#include <vector>

namespace tarnis {

// What reading stored data left out. A reader that drops a part it cannot read (a list entry skipped, a field
// falling back to its default) notes it here; whoever reads a whole file opens a ReadNotes around the reading, so
// that it can keep the original and tell the user. A note made while none is open goes nowhere.
class ReadNotes final {
public:
    // Collects the notes made on this thread until it is destroyed; an enclosing one gets none of them.
    ReadNotes();
    ~ReadNotes();
    ReadNotes(const ReadNotes&) = delete;
    ReadNotes& operator=(const ReadNotes&) = delete;

    const std::vector<std::string>& notes() const { return _notes; }

    static bool collecting();
    static void add(std::string note);
    // Adds "<part>无法读取（<reason>），<outcome>".
    static void unreadable(const std::string& part, const std::string& reason, const std::string& outcome);
    static void unreadable(const std::string& part, const std::exception& error, const std::string& outcome);

private:
    ReadNotes* _outer;
    std::vector<std::string> _notes;
};

} // namespace tarnis
