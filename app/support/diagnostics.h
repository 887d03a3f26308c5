#pragma once

namespace morvanta {

// MORVANTA_DEBUG=1: the app tells on standard error what it is doing (the
// screens it shows, with their keys, which name users). Off otherwise, so that
// nothing about a user reaches a terminal or a log by default.
bool diagnosticsOn();

}  // namespace morvanta
