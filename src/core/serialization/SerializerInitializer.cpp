#include "serialization/SerializerInitializer.h"

#include "serialization/SerDes.h"

namespace tarnis {

namespace {

template <class T>
void add()
{
    SerDes::registerType([](const Value& map) -> BaseObjectPtr { return T::fromJson(map); }, T::kTypeKey);
}

} // namespace

void SerializerInitializer::init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The order is fixed: each class is added here by the change that builds it.
}

} // namespace tarnis
