#pragma once

#include "json/Value.h"

#include <memory>
#include <string>

namespace tarnis {

class JsonTextWriter;

// Base of every class stored as typed JSON. `toJson` starts from the base class's map and appends the class's own
// keys, so "typeKey" always comes first.
//
// `writeJson` writes the compact text of `toJson()` straight to a writer, for the documents that hold thousands of
// objects. By default it builds the map and writes it; a class that overrides it writes the very same bytes without
// the map, and guards against subclasses that add keys of their own (see the tests that compare the two).
class BaseObject {
public:
    static constexpr const char* kTypeKey = "a1fafb8b-18e9-471a-b84d-5866f00a3d1c";

    BaseObject() = default;
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;
    virtual ~BaseObject() = default;

    virtual std::string typeKey() const { return kTypeKey; }
    virtual Value toJson() const;
    virtual void writeJson(JsonTextWriter& out) const;
};

using BaseObjectPtr = std::shared_ptr<BaseObject>;

} // namespace tarnis
