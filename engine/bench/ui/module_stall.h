#pragma once

namespace morvanta {

// Stops the busy hub the module stall cases share and removes its files. The
// last case does it; a run filtered to some of the cases leaves it to the end
// of main, while the application still stands.
void takeDownModuleStallHub();

}  // namespace morvanta
