/*
 * Turns the voucher's capability list into a CapabilitySet, raising TypeError for a missing or
 * non-list member or a non-text entry.
 */
#include "identity/enrolment_voucher.h"

#include <vector>

#include "core/errors.h"

namespace morvanta {

CapabilitySet EnrolmentVoucher::capabilitySet() const {
  const Json& json = toJson();
  auto it = json.find("capability_set");
  if (it == json.end() || !it->is_array()) throw TypeError("\"capability_set\" is not a list");
  std::vector<std::string_view> names;
  for (const Json& name : *it) {
    if (!name.is_string()) throw TypeError("\"capability_set\" holds a value that is not a text");
    // The views point into the JSON text, which must outlive the fromNames call.
    names.push_back(name.get_ref<const std::string&>());
  }
  return CapabilitySet::fromNames(names);
}

}  // namespace morvanta
