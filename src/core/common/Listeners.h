#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tarnis {

// A list of callbacks with removable subscriptions, called synchronously in the order they were added.
// A callback may add or remove subscriptions while being called.
template <class... Args>
class Listeners {
public:
    using Callback = std::function<void(Args...)>;
    using Id = std::uint64_t;

    Id add(Callback callback)
    {
        const Id id = ++_lastId;
        _entries.push_back({id, std::move(callback)});
        return id;
    }

    void remove(Id id)
    {
        for (auto& entry : _entries) {
            if (entry.id == id)
                entry.id = 0;
        }
        if (_depth == 0)
            _compact();
    }

    bool empty() const
    {
        for (const auto& entry : _entries) {
            if (entry.id != 0)
                return false;
        }
        return true;
    }

    void notify(Args... args)
    {
        if (_entries.empty())
            return;
        ++_depth;
        // Index loop: callbacks may append entries, which must not be called in this round.
        const std::size_t count = _entries.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (_entries[i].id == 0)
                continue;
            Callback callback = _entries[i].callback;
            callback(args...);
        }
        if (--_depth == 0)
            _compact();
    }

private:
    struct Entry {
        Id id;
        Callback callback;
    };

    void _compact()
    {
        std::erase_if(_entries, [](const Entry& entry) { return entry.id == 0; });
    }

    std::vector<Entry> _entries;
    Id _lastId = 0;
    int _depth = 0;
};

} // namespace tarnis
