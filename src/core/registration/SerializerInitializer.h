#pragma once

namespace tarnis {

// Registers every serialisable class with the type registry, in a fixed order. Runs once, before anything reads a
// stored object; later calls do nothing.
class SerializerInitializer final {
public:
    static void init();
};

} // namespace tarnis
