#pragma once

namespace tarnis {

// Starts this program once more with the heap backed by transparent huge pages, unless that is done already or the
// user chose otherwise. A table of a million scraped records or a long run is millions of small allocations, and
// faulting their memory in page by page costs about a third of the time. The C library reads this setting only at
// start-up, hence the restart; call first thing in `main`, before any thread exists. Returns when no restart
// happens (or it could not be made).
void restartWithHeapSettings(char** argv);

} // namespace tarnis
