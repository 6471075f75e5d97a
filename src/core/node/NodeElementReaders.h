#pragma once

namespace tarnis {

// Registers, for the node kinds whose maps are written straight to text, a reader that takes the very form written
// straight from parsed text (see SerDes::registerElementReader). Kinds with keys written through their maps are
// read from a Value only. Call after the kinds' types are registered.
void registerNodeElementReaders();

} // namespace tarnis
