#pragma once

// A device with billing and the theatre service over a simulated clock: a
// hernia repair whose package is ₦45,000 on the self-pay list, a minor
// procedure without a package, one whose service has no price, a theatre in
// use and one closed, and staff whose roles grant booking or not.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "money_kit.h"
#include "pharmacy/pharmacy_service.h"
#include "refusals.h"
#include "theatre/theatre_projector.h"
#include "theatre/theatre_service.h"

namespace morvanta::test {

inline const Actor kBooker{"U-BOOK", "theatre_clerk"};
inline const Actor kScrubNurse{"U-SCRUB", "nurse"};
inline const Actor kPharmacist{"U-PHARM", "pharmacist"};

struct TheatreDevice {
  explicit TheatreDevice(std::string deviceId = "DEV-A")
      : m(deviceId),
        theatre(*m.db, *m.store, m.controlPlane, m.billing, UlidGenerator(), [this] { return m.clock.correctedNow(); },
                deviceId) {
    m.standardCatalogue();
    m.service("SVC-HERNIA", "Hernia repair package", "theatre");
    m.tariff(kSelfPay, "SVC-HERNIA", 4500000, "2026-02-01");
    m.service("SVC-UNPRICED", "Circumcision package", "theatre");
    procedure("PR-HERNIA", "Hernia repair", "SVC-HERNIA", true);
    procedure("PR-LIPOMA", "Lipoma excision", std::nullopt, false);
    procedure("PR-CIRC", "Circumcision", "SVC-UNPRICED", false);
    procedure("PR-OLD", "Old procedure", std::nullopt, false, false);
    theatreRoom("TH-1", "Main theatre", true);
    theatreRoom("TH-SHUT", "Closed theatre", false);
    m.role("BOOK", {"theatre.book"});
    m.role("THEATRE", {"theatre.*"});
    m.role("LAB", {"lab.*"});
    m.role("SCRUB", {"theatre.nursing.record"});
    m.staff(kBooker.userId, "Ngozi Obi", {"BOOK"});
    m.staff("U-THEATRE", "Tunde Bello", {"THEATRE"});
    m.staff("U-LAB", "Bola Ade", {"LAB"});
    m.staff(kScrubNurse.userId, "Amaka Nwosu", {"SCRUB"});
    m.staff("U-SURG", "Dr Eze", {});
    m.staff("U-ANA", "Dr Musa", {});
    m.numbers.addBlock("receipt", 1, 1000, "HUB");
    m.patient("P-1");
    at("2026-03-04T09:00:00.000Z");
  }

  void procedure(const std::string& id, const std::string& name, const std::optional<std::string>& service,
                 bool needsAnaesthetist, bool active = true, Json package = Json::array()) {
    m.fromPortal("catalog.procedure_upserted", id,
                 {{"procedure_id", id}, {"code", id}, {"name", name},
                  {"service_id", service ? Json(*service) : Json(nullptr)}, {"category", "major"},
                  {"needs_anaesthetist", needsAnaesthetist}, {"default_consumables", std::move(package)},
                  {"active", active}});
  }
  void drug(const std::string& id, const std::string& name, const std::string& service,
            std::optional<std::int64_t> price) {
    m.service(service, name, "theatre");
    if (price) m.tariff(kSelfPay, service, *price, "2026-02-01");
    m.fromPortal("catalog.drug_upserted", id,
                 {{"drug_id", id}, {"service_id", service}, {"generic_name", name}, {"strength", nullptr},
                  {"form", "consumable"}, {"unit", "piece"}, {"controlled", false}});
  }
  // The main theatre draws on the theatre store ST-TH; sutures and gauze are
  // priced, the mesh has no price; the hernia repair's package holds 2 sutures.
  void stockedTheatre() {
    for (const auto& [id, kind] : {std::pair{"ST-TH", "theatre"}, std::pair{"ST-MAIN", "main"}}) {
      m.fromPortal("catalog.store_upserted", id, {{"store_id", id}, {"name", id}, {"kind", kind}, {"active", true}});
    }
    m.fromPortal("catalog.theatre_upserted", "TH-1",
                 {{"theatre_id", "TH-1"}, {"name", "Main theatre"}, {"kind", "theatre"}, {"store_id", "ST-TH"},
                  {"active", true}});
    drug("D-SUT", "Suture", "SVC-SUT", 30000);
    drug("D-GAU", "Gauze", "SVC-GAU", 5000);
    drug("D-MESH", "Mesh", "SVC-MESH", std::nullopt);
    procedure("PR-HERNIA", "Hernia repair", "SVC-HERNIA", true, true,
              Json::array({{{"drug_id", "D-SUT"}, {"quantity", 2}}}));
  }
  // A movement of the store as the pharmacy's notice leaves it, written
  // straight into the table so that its time and id are the test's.
  void supplyRow(const std::string& eventId, const std::string& direction, const Json& lines,
                 const std::string& movedAt, const std::string& storeId = "ST-TH") {
    m.db->prepare(
           "INSERT INTO theatre_supplies (event_id, transfer_id, store_id, direction, lines, moved_by, moved_at) "
           "VALUES (?, 'TR-1', ?, ?, ?, 'U-PHARM', ?)")
        .bindAll(eventId, storeId, direction, lines.dump(), movedAt)
        .run();
    TheatreProjector::sumStoreLevels(*m.db);
  }
  void theatreRoom(const std::string& id, const std::string& name, bool active) {
    m.fromPortal("catalog.theatre_upserted", id,
                 {{"theatre_id", id}, {"name", name}, {"kind", "theatre"}, {"active", active}});
  }
  // A booking that passes every check, for the system unless told.
  OperationBooking request(const std::string& procedureId = "PR-HERNIA",
                           const std::string& when = "2026-03-05T09:00:00.000Z") {
    return OperationBooking{.patientId = "P-1",
                            .procedureId = procedureId,
                            .side = "left",
                            .urgency = "elective",
                            .theatreId = "TH-1",
                            .scheduledFor = parseTime(when),
                            .surgeonId = "U-SURG",
                            .anaesthetistId = std::string("U-ANA"),
                            .anaesthesiaPlanned = "general",
                            .consents = {"surgery"},
                            .note = std::nullopt};
  }
  // The id of the case the booking made.
  std::string book(const OperationBooking& r, const Actor& actor = Actor::system()) {
    return theatre.book(actor, r).back().aggregateId();
  }
  TheatreCase theatreCase(const std::string& caseId) { return theatre.caseItem(caseId).value().theatreCase; }
  Json lastPayload(const std::string& type) {
    Statement s = m.db->prepare("SELECT payload FROM events WHERE event_type = ? ORDER BY device_seq DESC LIMIT 1");
    s.bind(1, type);
    EXPECT_TRUE(s.step()) << type;
    return parseJson(s.text(0));
  }
  void at(const std::string& time) { m.clock.set(parseTime(time)); }
  // A note that passes every check.
  NotedOperation note(const std::string& caseId, const Actor& actor = Actor::system()) {
    return theatre.noteOperation(caseId, actor, "general", {"Dr Obi"}, 150, std::nullopt, std::string("Indirect sac"),
                                 std::string("Walk tomorrow"), std::string("Mesh repair"), std::nullopt);
  }

  MoneyEngine m;
  TheatreService theatre;
  // The machine's pharmacy, which moves stock into the theatre's store.
  PharmacyService pharmacy{*m.db, *m.store, m.billing, m.controlPlane, UlidGenerator(),
                           [this] { return m.clock.correctedNow(); }};
};

inline std::string theatreRefusal(const std::function<void()>& f) { return refusalOf<TheatreRefused>(f); }

}  // namespace morvanta::test
