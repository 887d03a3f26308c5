/*
 * Sets up the engine that tests of the radiology service run against and feeds it from three
 * sides: portal events for staff, catalogue and payments, events from a second engine for what
 * other devices write, and direct calls to the service. fromDevice writes through that second
 * engine's store and hands the result to the first one's receive, so the data takes the path of a
 * real exchange. Requests and payments made by the helpers meet through the charge id "CH-<id>".
 * TearDown checks the money invariants after each test.
 */
#pragma once

// Radiology on one device: billing and the ledger, a blob store on disk,
// the visits and clinical services that raise orders, the radiology service
// with every collaborator, its staff and catalogue, and two registered
// patients on open self-pay visits. Requests and payments that other devices
// wrote arrive as signed events. Every scenario ends with the books checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "department_kit.h"
#include "money_kit.h"
#include "radiology/radiology_service.h"
#include "refusals.h"
#include "sync/blob_store.h"

namespace morvanta::test {

// The user ids here are the ones SetUp registers as staff; an actor gets its permissions through
// the roles given there, so a new actor needs a staff call as well.
inline const Actor kRadiographer{"U-RAD", "radiographer"};
inline const Actor kRadiologist{"U-RADIOLOGIST", "radiologist"};
inline const Actor kImagingHead{"U-HEAD", "radiology_head"};
inline const Actor kDoctor{"U-DOC", "doctor"};

inline const std::vector<std::string> kRadiologyTables = {"radiology_requests", "radiology_payments",
                                                          "radiology_payment_reversals", "radiology_reports",
                                                          "radiology_referrals"};

struct RadiologyTest : ::testing::Test {
  // Declared first because the members below hold on to its database, clock, store and ledger. C++
  // builds members in this order and destroys them in reverse, so these must outlast the blob
  // store and the service.
  MoneyEngine m;
  TempDir blobDir;
  DirectoryBlobFiles blobFiles{blobDir / "blobs"};
  BlobStore blobs{*m.db, blobFiles, m.clock};
  RadiologyService radiology{*m.db, m.controlPlane,
                             RadiologyService::Writers{*m.store, m.numbers, m.ledger, &blobs},
                             [this] { return m.clock.correctedNow(); }};

  void SetUp() override {
    // Set before anything is written, so the staff, visits and catalogue below carry this time.
    // Requests from the other device default to 08:00, two hours earlier.
    m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
    m.standardCatalogue();
    m.patient("P-1");
    m.patient("P-2");
    m.visit("V-1", "P-1");
    m.visit("V-2", "P-2");
    m.role("R-RAD", {"radiology.worklist.view", "radiology.study.perform"});
    m.role("R-RADIOLOGIST", {"radiology.report.write", "radiology.override_payment"});
    m.role("R-HEAD", {"radiology.*"});
    m.role("R-DOC", {"consulting.*", "laboratory.result.critical_ack"});
    // Registered without a registration number, unlike the other three.
    staff(kRadiographer.userId, "Ngozi Eze", {"R-RAD"});
    staff(kRadiologist.userId, "Tunde Ade", {"R-RADIOLOGIST"}, "  MDCN/0042  ");
    staff(kImagingHead.userId, "Bola Ige", {"R-HEAD"}, "RRBN/0007");
    staff(kDoctor.userId, "Dr Bello", {"R-DOC"}, "MDCN/12345");
    m.fromPortal("catalog.imaging_study_upserted", "ST-CXR",
                 {{"study_id", "ST-CXR"},
                  {"service_id", "SVC-CXR"},
                  {"code", "CXR"},
                  {"name", "Chest X-ray"},
                  {"modality", "xray"},
                  {"preparation", "Remove jewellery"}});
    provider("EP-1", "Lagos Imaging Centre");
    provider("EP-OLD", "Old Centre", false);
  }
  // googletest also runs this after a failed assertion in the test body, so a broken balance is
  // reported along with the first failure.
  void TearDown() override { expectMoneyInvariants(m); }

  // An event another device wrote at `at`, received from the cloud.
  void fromDevice(const std::string& type, const std::string& aggregateId, Json payload, const std::string& at,
                  const Actor& actor = kRadiographer) {
    // The sender's clock is set, not the receiver's: the event gets `at` as its device time while
    // m stays at its own time.
    other.clock.set(parseTime(at));
    NewEvent e;
    e.eventType = type;
    e.aggregateType = "imaging_request";
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    const ReceiveOutcome outcome = m.receive(other.store->append({std::move(e)}, actor));
    // A refused event would otherwise pass unnoticed and show up later as a missing row.
    EXPECT_TRUE(outcome.refusals.empty()) << type;
  }

  static std::string refusal(const std::function<void()>& f) { return refusalOf<RadiologyRefused>(f); }

  void staff(const std::string& userId, const std::string& name, const std::vector<std::string>& roles,
             const std::optional<std::string>& mdcn = std::nullopt) {
    portalStaff(m, userId, name, roles, mdcn);
  }
  void provider(const std::string& id, const std::string& name, bool active = true) {
    portalProvider(m, id, name, "imaging", active);
  }
  // A request another device raised: free unless `columns` price it.
  void requested(const std::string& id, const Json& columns = Json::object(),
                 const std::string& at = "2026-03-04T08:00:00.000Z") {
    // A complete payload with neutral values, so a test states what matters to it: without a
    // charge and at 0 kobo, the request has nothing to pay.
    Json p{{"request_id", id},   {"visit_id", "V-1"},     {"patient_id", "P-1"},   {"study_id", nullptr},
           {"study", "Chest X-ray"}, {"service_id", nullptr}, {"notes", nullptr},       {"urgency", "routine"},
           {"charge_id", nullptr},   {"amount_kobo", 0},      {"pay_before", true},    {"covered", false},
           {"tariff_schedule_id", nullptr}, {"hmo_scheme_id", nullptr}, {"requested_by", "U-DOC"}};
    // Members in `columns` replace those above, and unknown ones are added.
    if (columns.is_object()) p.update(columns);
    fromDevice("radiology.requested", id, p, at, kDoctor);
  }
  // A priced request nothing has been paid towards: ₦8,000.00 on charge "CH-<id>".
  void unpaid(const std::string& id, const Json& columns = Json::object()) {
    Json c{{"charge_id", "CH-" + id}, {"amount_kobo", 800000}};
    // Applied after the defaults, so a caller may change the amount. Changing charge_id breaks the
    // link with paid, which always pays "CH-" plus the id.
    c.update(columns);
    requested(id, c);
  }
  // A request paid in parts needs a receipt id for the second part, since the default "RC-<id>"
  // would name the same receipt twice.
  void paid(const std::string& id, std::int64_t kobo = 800000, const std::string& receipt = "") {
    const std::string r = receipt.empty() ? "RC-" + id : receipt;
    m.fromPortal("radiology.payment_recorded", r,
                 {{"receipt_id", r},
                  {"receipt_number", "MVH-R-" + r},
                  {"allocations", Json::array({{{"charge_id", "CH-" + id}, {"amount_kobo", kobo}}})}});
  }
  // Dereferences the result unchecked, so the request must already exist.
  RadiologyRequest row(const std::string& id) { return *radiology.row(id); }
  std::int64_t events(const std::string& type) { return eventCount(m, type); }

  Json lastPayloadOf(const std::string& type) {
    // The highest rowid is the event stored last on this device, which for received events need
    // not be the one with the latest time.
    Statement s = m.db->prepare("SELECT payload FROM events WHERE event_type = ? ORDER BY rowid DESC LIMIT 1");
    s.bind(1, type);
    // Gives a JSON null when no such event is stored, so a test can compare without a special
    // case.
    if (!s.step()) return nullptr;
    return parseJson(s.text(0));
  }
  // An engine of its own with another device id and no projectors: it writes events and nothing
  // more. They reach m when fromDevice passes them on.
  EngineFixture other{{}, "DEV-B-654321"};

  std::int64_t blobFileCount() { return filesUnder(blobDir / "blobs"); }

};

}  // namespace morvanta::test
