#pragma once

// What a settlement pass on the hub does with one item's failure.
#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "db/database.h"

namespace morvanta::inline telemedicine {

// A failure of one booking's or payment's own making (a refusal of any
// area, a value of its own that does not read) leaves the rest of it for a
// later pass and lets the others go on; anything else, the database failing
// above all, ends the pass.
template <class Work>
void passOverOwnFailure(Work&& work) {
  try {
    work();
  } catch (const DatabaseError&) {
    throw;
  } catch (const Refused&) {
  } catch (const FormatError&) {
  } catch (const TypeError&) {
  } catch (const ArgumentError&) {
  } catch (const nlohmann::json::exception&) {
  }
}

}  // namespace morvanta::telemedicine
