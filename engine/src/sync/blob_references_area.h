#pragma once

#include "host/engine_area.h"

namespace morvanta::inline sync {

// The blob store, and which blobs the log refers to (device-local, for the missing-blob search).
const EngineArea& blobReferencesArea();

}  // namespace morvanta::sync
