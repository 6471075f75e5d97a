#pragma once

#include "json/Value.h"

#include <memory>
#include <string>

namespace tarnis {

// Base of every class stored as typed JSON. `toJson` starts from the base class's map and appends the class's own
// keys, so "typeKey" always comes first.
class BaseObject {
public:
    static constexpr const char* kTypeKey = "a1fafb8b-18e9-471a-b84d-5866f00a3d1c";

    BaseObject() = default;
    BaseObject(const BaseObject&) = delete;
    BaseObject& operator=(const BaseObject&) = delete;
    virtual ~BaseObject() = default;

    virtual std::string typeKey() const { return kTypeKey; }
    virtual Value toJson() const;
};

using BaseObjectPtr = std::shared_ptr<BaseObject>;

} // namespace tarnis
