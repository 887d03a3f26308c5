/*
 * Pins down the rules that sort event types into slices, a slice being the part of a type before
 * its first dot. The visibility table is read from two sides, once as the list of slices a
 * capability set may not see and once by asking about a made-up type in each slice, so the two
 * lookups have to agree. Six facility-wide slices stand outside the table and are visible whatever
 * the capabilities; a slice listed in neither place is visible to nobody. The last test is about
 * authorship instead: it settles by full type, not by slice, which events the cloud alone may
 * originate.
 */
#include "sync/slices.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace morvanta {
namespace {

TEST(Slices, PrefixIsTheTypeUpToTheFirstDot) {
  EXPECT_EQ(Slices::prefixOf("patient.registered"), "patient");
  EXPECT_EQ(Slices::prefixOf("lab.result.verified"), "lab");
  // Without a dot the whole type is the prefix, and an empty type gives an empty prefix, so odd
  // input yields a string that can be looked up and not an error.
  EXPECT_EQ(Slices::prefixOf("nodot"), "nodot");
  EXPECT_EQ(Slices::prefixOf(""), "");
}

TEST(Slices, HiddenSlicesFollowTheTable) {
  using C = Capability;
  // With no capabilities every row of the table is hidden, so this list doubles as the full table
  // in its own order and serves as the reference below.
  const std::vector<std::string> all = Slices::prefixesNotVisibleTo(CapabilitySet::none());
  ASSERT_EQ(all.size(), 36u);
  EXPECT_EQ(all.front(), "patient");
  EXPECT_EQ(all.back(), "telemedicine");
  // Facility-wide slices must stay out of the hidden list even for a device with no capabilities.
  for (const char* wide : {"device", "facility", "staff", "catalog", "role", "sim"}) {
    EXPECT_EQ(std::find(all.begin(), all.end(), wide), all.end()) << wide;
  }

  std::vector<std::string> lab = Slices::prefixesNotVisibleTo({C::lab});
  EXPECT_EQ(lab.size(), 29u);
  // Walks the full list and keeps what the lab list lacks, which preserves table order: 36 rows
  // less 29 hidden leaves the 7 named here.
  std::vector<std::string> seen;
  for (const std::string& slice : all) {
    if (std::find(lab.begin(), lab.end(), slice) == lab.end()) seen.push_back(slice);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"patient", "queue", "lab", "feedback", "equipment", "library", "incident"}));

  std::vector<std::string> tele = Slices::prefixesNotVisibleTo({C::telemedicine});
  EXPECT_EQ(tele.size(), 35u);
  EXPECT_EQ(std::find(tele.begin(), tele.end(), "telemedicine"), tele.end());

  // Every department slice is opened by at least one of these ten capabilities, so a new row that
  // none of them opens would fail here.
  EXPECT_TRUE(Slices::prefixesNotVisibleTo({C::reception, C::consulting, C::lab, C::radiology, C::pharmacy, C::ward,
                                             C::theatre, C::finance, C::admin, C::telemedicine})
                  .empty());
}

TEST(Slices, WhatEachCapabilitySetSees) {
  using C = Capability;
  struct Case {
    CapabilitySet capabilities;
    std::vector<std::string> seen;  // department slices, in table order
  };
  const std::vector<Case> cases = {
      {{C::lab}, {"patient", "queue", "lab", "feedback", "equipment", "library", "incident"}},
      {{C::telemedicine}, {"telemedicine"}},
      {CapabilitySet::none(), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    for (const Slices::Entry& entry : Slices::table()) {
      // The visibility check takes a full event type, so a suffix is added to turn the slice into
      // one.
      if (Slices::isVisible(std::string(entry.slice) + ".x", c.capabilities)) seen.emplace_back(entry.slice);
    }
    EXPECT_EQ(seen, c.seen) << c.capabilities.toString();
    for (std::string_view wide : Slices::facilityWide()) {
      EXPECT_TRUE(Slices::isVisible(std::string(wide) + ".x", c.capabilities)) << wide;
    }
    // Unlisted slices, the empty one among them, are seen by nobody.
    for (const char* type : {"", "nodot", "unknown.thing"}) {
      EXPECT_FALSE(Slices::isVisible(type, c.capabilities)) << type;
    }
  }
  EXPECT_EQ(Slices::facilityWide().size(), 6u);
  EXPECT_TRUE(Slices::isKnown("sim"));
  EXPECT_TRUE(Slices::isKnown("telemedicine"));
  EXPECT_FALSE(Slices::isKnown(""));
  // A facility-wide slice is known but has no table entry, so callers of this lookup have to
  // expect null for it.
  EXPECT_EQ(Slices::entryOf("device"), nullptr);
}

TEST(Slices, KindsOnlyTheCloudOriginates) {
  // Types of one slice fall on both sides, such as incident.closed (cloud) and incident.reported
  // (station), so a check on the prefix alone could not pass.
  const std::vector<std::pair<const char*, bool>> cases = {
      // Platform slices: all but the station's own types.
      {"catalog.service_upserted", true},
      {"facility.settings_changed", true},
      {"device.approved", true},
      {"device.status_changed", true},
      {"role.upserted", true},
      {"staff.user_upserted", true},
      {"device.locked", false},
      {"device.auth_failed", false},
      {"device.purge_acknowledged", false},
      {"staff.leave_requested", false},
      {"staff.leave_decided", false},
      {"sim.anything", false},
      // The portal's types in department slices.
      {"appointment.requested", true},
      {"cash.online_payment_received", true},
      {"library.document_published", true},
      {"telemedicine.booked", true},
      // The managers' decisions and the cloud's message outcomes.
      {"incident.reviewed", true},
      {"incident.root_cause_recorded", true},
      {"incident.action_set", true},
      {"incident.noted", true},
      {"incident.closed", true},
      {"feedback.acknowledged", true},
      {"feedback.responded", true},
      {"feedback.resolved", true},
      {"communication.held", true},
      {"communication.sent", true},
      {"communication.failed", true},
      {"communication.opted_out", true},
      // The portal's claims, and what the ledger and billing fold from it.
      {"claim.submitted", true},
      {"claim.remittance_recorded", true},
      {"claim.closed", true},
      {"claim.shortfall_billed", true},
      {"ledger.period_locked", true},
      {"billing.discount_authorised", true},
      {"billing.bill_issued", true},
      {"billing.package_applied", true},
      // What stations write in those slices.
      {"hmo.preauth_recorded", false},
      {"ledger.journal_posted", false},
      {"incident.reported", false},
      {"incident.action_done", false},
      {"feedback.submitted", false},
      {"communication.requested", false},
      {"patient.registered", false},
  };
  for (const auto& [type, cloudOnly] : cases) EXPECT_EQ(Slices::isCloudOriginOnly(type), cloudOnly) << type;
}

}  // namespace
}  // namespace morvanta
