/*
 * Answers two separate questions about an event from its type alone: which devices may hold it,
 * and who may write it. Visibility goes by the slice, looked up first among the facility-wide
 * names and then in the department table; origin goes by slice for the platform's slices and by
 * full type elsewhere. The sync engine asks about visibility first and drops what a device may not
 * hold before it checks the author. Everything here is constant data, so calls need no order or
 * locking.
 */
#include "sync/slices.h"

#include <algorithm>
#include <array>

namespace morvanta::inline sync {
namespace {

using C = Capability;
using namespace std::string_view_literals;

// Leaves out C::telemedicine: a device holding only that capability sees the telemedicine row but
// none of the rows that use this set.
constexpr CapabilitySet kEveryDepartment{C::reception, C::consulting, C::lab,     C::radiology, C::pharmacy,
                                         C::ward,      C::theatre,    C::finance, C::admin};

// A name here must not also stand in kTable: isVisible would let it through while
// prefixesNotVisibleTo could still list it as hidden.
constexpr std::array<std::string_view, 6> kFacilityWide = {"device", "facility", "staff", "catalog", "role", "sim"};

// The size is written out, so a new row needs it raised; too large a size would compile and leave
// rows with an empty slice.
constexpr std::array<Slices::Entry, 36> kTable = {{
    {"patient", {C::reception, C::consulting, C::lab, C::radiology, C::pharmacy, C::ward, C::theatre}},
    {"visit", {C::reception, C::consulting, C::ward, C::theatre}},
    {"appointment", {C::reception, C::consulting}},
    {"queue", {C::reception, C::consulting, C::lab, C::radiology, C::pharmacy}},
    {"billing", {C::reception, C::finance}},
    {"receipt", {C::reception, C::finance}},
    {"cash", {C::reception, C::finance}},
    {"clinical", {C::consulting, C::ward, C::theatre}},
    {"prescription", {C::consulting, C::pharmacy, C::ward}},
    {"lab", {C::lab, C::consulting, C::ward}},
    {"radiology", {C::radiology, C::consulting, C::ward}},
    {"stock", {C::pharmacy}},
    {"dispense", {C::pharmacy, C::consulting}},
    {"admission", {C::ward, C::reception, C::consulting}},
    {"nursing", {C::ward}},
    {"maternity", {C::consulting, C::ward, C::reception}},
    {"immunisation", {C::consulting, C::ward, C::reception, C::pharmacy}},
    {"register", {C::consulting, C::ward, C::reception}},
    {"idsr", {C::consulting, C::ward, C::reception}},
    {"theatre", {C::theatre, C::ward, C::consulting, C::pharmacy}},
    {"ledger", {C::finance}},
    {"request", {C::finance}},
    {"expense", {C::finance}},
    {"pettycash", {C::finance}},
    {"claim", {C::finance, C::reception}},
    {"bank", {C::finance}},
    {"communication", {C::reception, C::consulting, C::ward, C::finance}},
    {"hmo", {C::reception, C::finance, C::consulting}},
    {"attendance", {C::admin}},
    {"document", {C::admin}},
    {"system", {C::admin}},
    {"feedback", kEveryDepartment},
    {"equipment", kEveryDepartment},
    {"library", kEveryDepartment},
    {"incident", kEveryDepartment},
    {"telemedicine", {C::telemedicine, C::consulting}},
}};

// Slices whose events come from the platform, apart from the station types below.
constexpr std::array<std::string_view, 5> kPlatformSlices = {"device", "facility", "staff", "role", "catalog"};

// What a station itself writes in those slices.
constexpr std::array<std::string_view, 13> kStationTypes = {
    "device.locked",          "device.wiped",         "device.hub_promoted",    "device.hub_demoted",
    "device.purge_acknowledged", "device.auth_signed_in", "device.auth_unlocked", "device.auth_failed",
    "device.auth_pin_locked", "device.auth_signed_out", "staff.leave_requested", "staff.leave_withdrawn",
    "staff.leave_decided",
};

// Written only by the portals or the cloud, in slices stations also write.
constexpr std::array<std::string_view, 29> kPortalTypes = {
    "library.document_published", "library.document_withdrawn", "telemedicine.identity_verified",
    "telemedicine.booked", "telemedicine.cancelled", "telemedicine.refunded", "appointment.cancelled_by_patient",
    "appointment.requested", "cash.online_payment_received",
    // The managers' incident and feedback decisions, made in the portal.
    "incident.reviewed", "incident.root_cause_recorded", "incident.action_set", "incident.noted",
    "incident.closed", "feedback.acknowledged", "feedback.responded", "feedback.resolved",
    // What the cloud reports of the messages it sends.
    "communication.held", "communication.sent", "communication.failed", "communication.opted_out",
    // The portal's claims: a shortfall bills a patient through billing.
    "claim.submitted", "claim.remittance_recorded", "claim.closed", "claim.shortfall_billed",
    // What the ledger and billing fold from the portal and no station writes.
    "ledger.period_locked", "billing.discount_authorised", "billing.bill_issued", "billing.package_applied",
};

template <class List>
bool holds(const List& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::span<const std::string_view> Slices::facilityWide() { return kFacilityWide; }
std::span<const Slices::Entry> Slices::table() { return kTable; }

// Without a "." find gives npos, and substr then keeps the whole type.
std::string Slices::prefixOf(std::string_view eventType) {
  return std::string(eventType.substr(0, eventType.find('.')));
}

bool Slices::isFacilityWide(std::string_view slice) { return holds(kFacilityWide, slice); }

// The pointer is into the constant table, so it stays valid for the life of the program.
const Slices::Entry* Slices::entryOf(std::string_view slice) {
  auto it = std::find_if(kTable.begin(), kTable.end(), [&](const Entry& e) { return e.slice == slice; });
  return it == kTable.end() ? nullptr : &*it;
}

bool Slices::isKnown(std::string_view slice) { return isFacilityWide(slice) || entryOf(slice) != nullptr; }

// Takes the slice as a view rather than through prefixOf, which would copy a string for each
// pulled event. An unlisted slice is hidden even from a device with every capability.
bool Slices::isVisible(std::string_view eventType, const CapabilitySet& capabilities) {
  std::string_view slice = eventType.substr(0, eventType.find('.'));
  if (isFacilityWide(slice)) return true;
  const Entry* entry = entryOf(slice);
  return entry != nullptr && capabilities.hasAnyOf(entry->seenBy);
}

// A device holding only C::lab sees patient, queue, lab and the four kEveryDepartment rows, so the
// other 29 of the 36 come back.
std::vector<std::string> Slices::prefixesNotVisibleTo(const CapabilitySet& capabilities) {
  std::vector<std::string> out;
  for (const Entry& row : kTable) {
    if (!capabilities.hasAnyOf(row.seenBy)) out.emplace_back(row.slice);
  }
  return out;
}

bool Slices::isCloudOriginOnly(std::string_view eventType) {
  std::string_view slice = eventType.substr(0, eventType.find('.'));
  // The default differs by slice. In a platform slice a new type is the cloud's until
  // kStationTypes lists it; in any other, "sim" included, stations may write it until kPortalTypes
  // lists it. So "device.locked" gives false and "device.enrolled" true.
  if (holds(kPlatformSlices, slice)) return !holds(kStationTypes, eventType);
  return holds(kPortalTypes, eventType);
}

bool Slices::mayOriginate(std::string_view eventType, std::string_view authorRole) {
  // Must come before the general rule, which counts this type as cloud-only and would refuse it
  // from a hub or standby too. For other types the role makes no difference.
  if (eventType == "device.enrolled") return authorRole == "hub" || authorRole == "standby";
  return !isCloudOriginOnly(eventType);
}

}  // namespace morvanta::sync
