/*
 * Pins down the capability names, the sets built from them and the mapping from a permission key
 * to the capabilities it calls for. Names are the stable form: sets are read from exact names, and
 * list, print and hash them in sorted order, so the order in which a set was built never shows.
 * Labels are the wording for people. A permission is looked up by its full key first, then by its
 * module, and gives an empty set when neither is known.
 */
#include "capabilities/capability.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "capabilities/permission.h"
#include "core/errors.h"

namespace morvanta {
namespace {

using C = Capability;

// Compared by position, so this fixes the order of kAllCapabilities as well as the spelling. A
// renamed capability would also change the hash of each set that holds it.
TEST(Capability, NamesAndLabels) {
  std::vector<std::pair<std::string, std::string>> expected = {
      {"reception", "Reception"}, {"consulting", "Consulting"}, {"lab", "Laboratory"},
      {"radiology", "Radiology"}, {"pharmacy", "Pharmacy"},     {"ward", "Wards and admissions"},
      {"theatre", "Theatre"},     {"finance", "Finance"},       {"admin", "Administration"},
      {"telemedicine", "Telemedicine"},
  };
  // Has to stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(kAllCapabilities.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(nameOf(kAllCapabilities[i]), expected[i].first);
    EXPECT_EQ(labelOf(kAllCapabilities[i]), expected[i].second);
  }
}

TEST(CapabilitySet, ReadsExactNamesOnly) {
  // The repeated "pharmacy" collapses into one, and names() comes back sorted, not in the order
  // given.
  CapabilitySet set = CapabilitySet::fromNames({"pharmacy", "lab", "pharmacy"});
  EXPECT_TRUE(set.has(C::lab));
  EXPECT_TRUE(set.has(C::pharmacy));
  EXPECT_FALSE(set.has(C::ward));
  EXPECT_EQ(set.names(), (std::vector<std::string>{"lab", "pharmacy"}));

  // Each bad name travels with the valid "ward", which shows that one unknown name rejects the
  // whole list instead of being dropped. Case, spaces and longer forms are not forgiven.
  for (const char* name : {"Lab", " lab", "lab ", "laboratory", ""}) {
    try {
      CapabilitySet::fromNames({"ward", name});
      // Reached only when nothing was thrown; without it a list that was wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << name;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "unknown capability");
      // The error hands back the offending name exactly as given, spaces included, and not the
      // valid one beside it.
      EXPECT_EQ(e.source(), name);
    }
  }
}

TEST(CapabilitySet, HashesTheSortedNames) {
  // sha256sum of "", "lab,pharmacy" and all ten names sorted and joined by ",".
  EXPECT_EQ(CapabilitySet::none().hash(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(CapabilitySet::fromNames({"pharmacy", "lab"}).hash(),
            "226d9573f17befc54ee2ef83c1ac6708c421fe2cd2f003bec2e9bf5adfb9416c");
  std::vector<std::string> everyName;
  // kAllCapabilities starts with reception while the sorted names start with admin, so this input
  // also proves that sorting happens before hashing.
  for (C c : kAllCapabilities) everyName.emplace_back(nameOf(c));
  CapabilitySet every = CapabilitySet::fromNames(everyName);
  EXPECT_EQ(every.hash(), "1da4f2e5ff2e193595664c3457fa59160091d136d8f3ac27efd0d3394722613f");
  EXPECT_EQ(every.names(), (std::vector<std::string>{"admin", "consulting", "finance", "lab", "pharmacy",
                                                      "radiology", "reception", "telemedicine", "theatre",
                                                      "ward"}));

  CapabilitySet forwards = CapabilitySet::fromNames({"ward", "lab", "admin"});
  CapabilitySet backwards = CapabilitySet::fromNames({"admin", "lab", "ward"});
  EXPECT_EQ(forwards, backwards);
  EXPECT_EQ(std::hash<CapabilitySet>{}(forwards), std::hash<CapabilitySet>{}(backwards));
  EXPECT_NE(forwards, CapabilitySet::fromNames({"admin", "lab"}));
  // Three sets go in and two remain, since forwards and backwards are equal. That needs std::hash
  // and equality to agree, or the duplicate could stay.
  std::unordered_set<CapabilitySet> sets = {forwards, backwards, CapabilitySet::none()};
  EXPECT_EQ(sets.size(), 2u);
}

TEST(CapabilitySet, DifferenceTextAndLabels) {
  CapabilitySet held{C::lab, C::pharmacy, C::finance};
  // Taking away ward, which is not held, has no effect; only pharmacy goes, leaving lab and
  // finance.
  EXPECT_EQ(held.difference({C::pharmacy, C::ward}), (CapabilitySet{C::lab, C::finance}));
  EXPECT_EQ(held.difference(held), CapabilitySet::none());
  EXPECT_EQ(held.toString(), "CapabilitySet(finance, lab, pharmacy)");
  EXPECT_EQ(CapabilitySet::none().toString(), "CapabilitySet()");

  // Labels are sorted and joined with commas, with "and" alone before the last one. Ward comes
  // before theatre in kAllCapabilities, so the next line shows that the order is alphabetical and
  // not the declared one.
  EXPECT_EQ(labelsOf(held), "Finance, Laboratory and Pharmacy");
  EXPECT_EQ(labelsOf({C::ward, C::theatre}), "Theatre and Wards and admissions");
  EXPECT_EQ(labelsOf({C::admin}), "Administration");
  EXPECT_EQ(labelsOf(CapabilitySet::none()), "");
}

// The module is the part of the key before its first ".". An entry for a full key replaces the
// module's entry and is not added to it: "hmo.enrollee.verify" gives reception and finance, while
// "hmo.preauth.request" falls back to hmo and gives finance.
TEST(Permission, RequiredCapabilitiesByKeyThenByModule) {
  struct Case {
    const char* key;
    CapabilitySet required;
  };
  // Rows under the last heading mark the limits of the lookup. "immunisation.schedule.view" has no
  // entry of its own and its module has none either, though sibling keys do, and
  // "Pharmacy.stock.view" fails on its capital letter.
  std::vector<Case> cases = {
      // by full key, over the module's entry
      {"wards.maternal.record", {C::consulting, C::ward}},
      // decided where the cashier clears a patient, as well as on the ward
      {"wards.discharge.override_balance", {C::reception, C::finance, C::ward}},
      {"immunisation.view", {C::consulting, C::ward, C::reception}},
      {"immunisation.record", {C::consulting, C::ward}},
      {"immunisation.issue", {C::pharmacy}},
      {"registers.view", {C::consulting, C::ward, C::reception}},
      {"registers.birth.record", {C::reception, C::ward}},
      {"registers.death.certify", {C::consulting, C::ward}},
      {"registers.idsr.notify", {C::consulting, C::ward, C::reception}},
      {"registers.submit", {C::reception}},
      {"theatre.list.view", {C::theatre, C::ward, C::consulting}},
      {"theatre.book", {C::consulting, C::theatre, C::ward}},
      {"hmo.enrollee.verify", {C::reception, C::finance}},
      {"communications.view", {C::reception, C::consulting, C::ward, C::finance}},
      {"communications.send", {C::reception, C::consulting, C::ward, C::finance}},
      {"communications.manage", {C::admin}},
      {"staff.attendance.record",
       {C::reception, C::consulting, C::lab, C::radiology, C::pharmacy, C::ward, C::theatre, C::finance, C::admin}},
      // by module
      {"patients.register", {C::reception}},
      {"reception.queue.manage", {C::reception}},
      {"appointments.book", {C::reception}},
      {"queue.call", {C::reception}},
      {"billing.receipt.issue", {C::reception}},
      {"consulting.note.write", {C::consulting}},
      {"clinical.record.read", {C::consulting}},
      {"lab.result.verify", {C::lab}},
      {"laboratory.view", {C::lab}},
      {"radiology.report.release", {C::radiology}},
      {"pharmacy.stock.view", {C::pharmacy}},
      {"stock.count", {C::pharmacy}},
      {"ward.round", {C::ward}},
      {"wards.bed.move", {C::ward}},
      {"admissions.admit", {C::ward}},
      {"theatre.checklist.sign", {C::theatre}},
      {"finance.expense.approve", {C::finance}},
      {"claims.submit", {C::finance}},
      {"hmo.preauth.request", {C::finance}},
      {"admin.settings", {C::admin}},
      {"administration.view", {C::admin}},
      {"staff.roster.edit", {C::admin}},
      {"reports.financial", {C::admin}},
      {"devices.list", {C::admin}},
      {"telemedicine.visit.run", {C::telemedicine}},
      {"billing", {C::reception}},  // a key without a "." is its own module
      // no capability
      {"immunisation.schedule.view", {}},
      {"registers.returns.view", {}},
      {"communications.template.edit", {}},
      {"equipment.manage", {}},
      {"theatre", {C::theatre}},
      {"Pharmacy.stock.view", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Compared as text so that a failure prints the capability names, with the key beside them.
    EXPECT_EQ(Permission(c.key).requiredCapabilities().toString(), c.required.toString()) << c.key;
  }
  EXPECT_EQ(Permission("billing.receipt.issue").module(), "billing");
  EXPECT_EQ(Permission("billing").module(), "billing");
}

}  // namespace
}  // namespace morvanta
