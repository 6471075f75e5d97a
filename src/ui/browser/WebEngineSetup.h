#pragma once

namespace tarnis {

// Prepares the process for the web engine; must run before the application object is created. Hidden browser panels
// keep their timers on time, the engine runs without its sandbox when the process runs as root (it cannot start
// otherwise), and the engine gets a runtime directory when the session has none.
void prepareWebEngine();

} // namespace tarnis
