/*
 * Gives laboratory tests a seeded world and two ways to act on it. The helpers requested, unpaid
 * and paid go through m.fromPortal as events, while collect and resulted drive LabService
 * directly, so a test can mix work done here with work that arrived. Tests then look at the
 * outcome through row, count, events and payloadOf. The clock is set before the seeding, and the
 * money invariants are checked in TearDown.
 */
#pragma once

// A laboratory on one device: billing and the ledger, a blob store on disk,
// the visits and clinical services that raise orders, the laboratory service
// with every collaborator, its staff and catalogue, and two registered
// patients on open self-pay visits. Requests and payments that other devices
// wrote arrive as signed events. Every scenario ends with the books checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "clinical/clinical_service.h"
#include "lab/lab_service.h"
#include "department_kit.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta::test {

inline const Actor kCollector{"U-LAB", "lab_assistant"};
inline const Actor kScientist{"U-SCI", "lab_scientist"};
inline const Actor kHead{"U-HEAD", "lab_head"};
inline const Actor kLabDoctor{"U-DOC", "doctor"};

// The projector tests dump and compare these tables, so a table missing from this list would
// escape their comparisons.
inline const std::vector<std::string> kLabTables = {"lab_requests",  "lab_payments",          "lab_payment_reversals",
                                                    "lab_specimens", "lab_specimen_requests", "lab_results",
                                                    "lab_referrals"};

struct LabTest : ::testing::Test {
  // Declared first because the initialisers of the members below take its database, store, ledger
  // and clock by reference. Members are built in this order and destroyed in reverse, so the
  // engine outlives the blob store and the service.
  MoneyEngine m;
  TempDir blobDir;
  DirectoryBlobFiles blobFiles{blobDir / "blobs"};
  BlobStore blobs{*m.db, blobFiles, m.clock};
  // The lambda reads the clock at the moment of the call, so a test that moves m.clock moves the
  // service's time too.
  LabService lab{*m.db, m.controlPlane, LabService::Writers{*m.store, m.numbers, m.ledger, &blobs},
                 [this] { return m.clock.correctedNow(); }, 60};

  void SetUp() override {
    m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
    m.standardCatalogue();
    m.patient("P-1");
    m.patient("P-2");
    m.visit("V-1", "P-1");
    m.visit("V-2", "P-2");
    // R-COLLECT lists collection and result entry but not verification, acknowledgement or the
    // payment override, which are listed under R-SCI.
    m.role("R-COLLECT", {"laboratory.worklist.view", "laboratory.specimen.collect", "laboratory.result.enter"});
    m.role("R-SCI", {"laboratory.result.verify", "laboratory.result.critical_ack",
                     "laboratory.specimen.override_payment"});
    m.role("R-HEAD", {"laboratory.*"});
    m.role("R-DOC", {"consulting.*"});
    staff(kCollector.userId, "Ngozi Eze", {"R-COLLECT"});
    // The blanks around the registration number are part of the value passed, so reading it back
    // shows whether they were kept.
    staff(kScientist.userId, "Tunde Ade", {"R-SCI"}, "  MLSCN/0042  ");
    staff(kHead.userId, "Bola Ige", {"R-HEAD"}, "MLSCN/0007");
    staff(kLabDoctor.userId, "Dr Bello", {"R-DOC"}, "MDCN/12345");
    // Potassium has a critical high limit but no critical low one, and its range names no sex or
    // age. A value of 7.0 is therefore critical, while 2.0 lies below the range without being
    // critical.
    m.fromPortal("catalog.lab_test_upserted", "T-K",
                 {{"test_id", "T-K"},
                  {"service_id", "SVC-FBC"},
                  {"code", "K"},
                  {"name", "Potassium"},
                  {"specimen", "serum"},
                  {"container", "Red top"},
                  {"components", Json::array({{{"component_id", "K"},
                                               {"name", "Potassium"},
                                               {"result_type", "numeric"},
                                               {"unit", "mmol/L"},
                                               {"critical_high", "6.5"},
                                               {"ranges", Json::array({{{"low", "3.5"}, {"high", "5.0"}}})}}})},
                  {"reviewed", true}});
    provider("EP-1", "Lagos Reference Lab");
    provider("EP-OLD", "Old Lab", false);
  }
  void TearDown() override { expectMoneyInvariants(m); }

  static std::string refusal(const std::function<void()>& f) { return refusalOf<LabRefused>(f); }

  void staff(const std::string& userId, const std::string& name, const std::vector<std::string>& roles,
             const std::optional<std::string>& mdcn = std::nullopt) {
    portalStaff(m, userId, name, roles, mdcn);
  }
  void provider(const std::string& id, const std::string& name, bool active = true) {
    portalProvider(m, id, name, "lab", active);
  }
  // A request another device raised: free unless `columns` price it.
  void requested(const std::string& id, const Json& columns = Json::object()) {
    // The defaults belong to patient P-1 on visit V-1, so a request for P-2 has to pass both
    // patient_id and visit_id. Keys in `columns` replace the defaults after they are set.
    Json p{{"request_id", id},   {"visit_id", "V-1"},     {"patient_id", "P-1"},   {"test_id", nullptr},
           {"test", "Full blood count"}, {"service_id", nullptr}, {"notes", nullptr},       {"urgency", "routine"},
           {"charge_id", nullptr},   {"amount_kobo", 0},      {"pay_before", true},    {"covered", false},
           {"tariff_schedule_id", nullptr}, {"hmo_scheme_id", nullptr}, {"requested_by", "U-DOC"}};
    p.update(columns);
    m.fromPortal("lab.requested", id, p);
  }
  // A priced request nothing has been paid towards: ₦5,000.00 on charge "CH-<id>".
  void unpaid(const std::string& id, const std::string& test, const Json& columns = Json::object()) {
    // The caller's columns are merged over the price before requested merges the result over its
    // own defaults, so a caller can still change the charge or the amount.
    Json c{{"test", test}, {"charge_id", "CH-" + id}, {"amount_kobo", 500000}};
    c.update(columns);
    requested(id, c);
  }
  // Pays the charge that unpaid raised for the same id. A smaller sum is a part payment: 200000
  // leaves 300000 of the default price. The receipt id also comes from `id`, so a second call
  // names the same receipt.
  void paid(const std::string& id, std::int64_t kobo = 500000) {
    m.fromPortal("lab.payment_recorded", "RC-" + id,
                 {{"receipt_id", "RC-" + id},
                  {"receipt_number", "MVH-R-" + id},
                  {"allocations", Json::array({{{"charge_id", "CH-" + id}, {"amount_kobo", kobo}}})}});
  }
  CollectedSpecimen collect(const std::vector<std::string>& ids, const Actor& actor = kCollector,
                            const std::optional<std::string>& reason = std::nullopt,
                            const std::optional<std::string>& kind = std::nullopt) {
    return lab.collect(ids, actor, std::nullopt, std::nullopt, reason, kind);
  }
  // Collected, started and a potassium of `value` entered.
  void resulted(const std::string& id, const std::string& value) {
    // Keeps the amount of 0 from requested, so no payment has to come before collection. The
    // helper stops once the result is entered, and verification and release are left to the test.
    requested(id, {{"test_id", "T-K"}, {"test", "Potassium"}});
    collect({id});
    lab.startWork(id, kScientist);
    lab.enterResult(id, kScientist, {}, std::nullopt, "analyser", std::nullopt, {{"K", value}});
  }
  // The request must exist, because the optional is dereferenced; use count to test for an absent
  // one.
  LabRequest row(const std::string& id) { return *lab.row(id); }
  std::int64_t count(const std::string& sql) { return m.scalar(sql); }
  std::int64_t events(const std::string& type) { return eventCount(m, type); }

  // The payload of the one event on the aggregate.
  Json payloadOf(const std::string& aggregateId) {
    Statement s = m.db->prepare("SELECT payload FROM events WHERE aggregate_id = ?");
    s.bind(1, aggregateId);
    // An aggregate without events gives a JSON null.
    if (!s.step()) return nullptr;
    return parseJson(s.text(0));
  }
  std::int64_t blobFileCount() { return filesUnder(blobDir / "blobs"); }

  // Makes the next append of `type` fail inside its transaction, as a full
  // disk or a broken projector would.
  void failAppendsOf(const std::string& type) {
    // Trigger names must be unique, hence the counter, which lets one test fail several types. The
    // trigger stays on this connection, so later appends of the type fail as well. ABORT undoes
    // the failing statement and leaves the rollback of the transaction to the caller.
    m.db->exec("CREATE TEMP TRIGGER fail_" + std::to_string(++triggers) +
               " BEFORE INSERT ON main.events WHEN NEW.event_type = '" + type +
               "' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  int triggers = 0;
};

}  // namespace morvanta::test
