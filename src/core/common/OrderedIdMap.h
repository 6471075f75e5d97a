#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarnis {

// A map from id to value that iterates in insertion order, with constant-time lookup, insertion and removal.
// Replacing a value keeps its place.
template <class V>
class OrderedIdMap {
public:
    using Entry = std::pair<std::string, V>;
    using iterator = typename std::list<Entry>::iterator;
    using const_iterator = typename std::list<Entry>::const_iterator;

    void put(const std::string& id, V value)
    {
        auto found = _index.find(id);
        if (found != _index.end()) {
            found->second->second = std::move(value);
            return;
        }
        _entries.emplace_back(id, std::move(value));
        _index.emplace(id, std::prev(_entries.end()));
    }

    bool contains(const std::string& id) const { return _index.count(id) != 0; }

    // The value, or a default-constructed one (a null pointer) when there is none.
    V get(const std::string& id) const
    {
        auto found = _index.find(id);
        return found == _index.end() ? V() : found->second->second;
    }

    bool erase(const std::string& id)
    {
        auto found = _index.find(id);
        if (found == _index.end())
            return false;
        _entries.erase(found->second);
        _index.erase(found);
        return true;
    }

    // Puts the entries named in `order` first, in that order; the others follow in the order they had.
    void reorder(const std::vector<std::string>& order)
    {
        std::list<Entry> sorted;
        std::unordered_set<std::string> moved;
        for (const auto& id : order) {
            auto found = _index.find(id);
            // Splicing keeps the index's iterators valid; a repeated id is moved once.
            if (found != _index.end() && moved.insert(id).second)
                sorted.splice(sorted.end(), _entries, found->second);
        }
        sorted.splice(sorted.end(), _entries);
        _entries.swap(sorted);
    }

    void clear()
    {
        _entries.clear();
        _index.clear();
    }

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    iterator begin() { return _entries.begin(); }
    iterator end() { return _entries.end(); }
    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.end(); }

private:
    std::list<Entry> _entries;
    std::unordered_map<std::string, iterator> _index;
};

} // namespace tarnis
