/*
 * Sets up one pharmacy device and drives it through its own service, so stock in the tests comes
 * from real receipts and not from inserted rows. SetUp feeds the catalogue, roles, staff and
 * stores in as portal events before a test body runs. The helpers then act as kDispenser by
 * default, and onHand reads back what the service wrote to stock_movements. The engine `m` is the
 * shared state: its clock, database and event store serve the service, the sign-in and the queries
 * alike.
 */
#pragma once

// A pharmacy device with billing, real staff sign-in for PIN checks, stores
// and drugs from the portal, and stock received through the service itself.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "auth/engine_local_auth.h"
#include "clock/clock.h"
#include "money_kit.h"
#include "pharmacy/pharmacy_service.h"
#include "refusals.h"
#include "run_task.h"
#include "staff_hashes.h"

namespace morvanta::test {

inline const Actor kDispenser{"U-PHARM", "pharmacist"};

struct StockTest : ::testing::Test {
  MoneyEngine m;
  // Empty until SetUp fills it. The PIN callback given to `pharmacy` looks it up when called, so
  // the service can be built first, but no PIN may be confirmed before SetUp.
  std::unique_ptr<EngineLocalAuth> auth;
  boost::asio::io_context io;
  // Declared after `m` because its initialiser uses the engine's members. The time callback reads
  // the clock at each call, so moving m.clock in a test moves the service's time too.
  PharmacyService pharmacy{
      *m.db,
      *m.store,
      m.billing,
      m.controlPlane,
      UlidGenerator(),
      [this] { return m.clock.correctedNow(); },
      [this](std::string pin, std::string user) { return auth->confirmPin(std::move(pin), std::move(user)); }};

  void SetUp() override {
    m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));  // the 4th at the facility
    m.standardCatalogue();
    m.role("R-PHARM", {"pharmacy.dispense", "pharmacy.dispense.override_payment", "pharmacy.stock.adjust"});
    m.role("R-TECH", {"pharmacy.dispense"});
    m.role("R-APPROVE", {"pharmacy.count.approve"});
    m.staff(kDispenser.userId, "Ada Pharm", {"R-PHARM"});
    m.staff("U-TECH", "Tunde Tech", {"R-TECH"});
    m.staff("U-WIT", "Wale Witness", {"R-PHARM"});
    m.staff("U-LEAD", "Lola Lead", {"R-APPROVE"});
    // Must come before the sign-in below, which needs the password hash; the PIN hash serves the
    // later confirmations.
    m.fromPortal("staff.credentials_changed", "U-WIT",
                 {{"user_id", "U-WIT"}, {"password_hash", kDemoPasswordHash}, {"pin_hash", kDemoPinHash}});
    auth = std::make_unique<EngineLocalAuth>(m.clock, &m.controlPlane, *m.db, *m.store);
    // A PIN is only taken from someone who signed in fully here today.
    ASSERT_TRUE(run(auth->signIn("U-WIT@example.org", "correct horse")).session);
    // U-WIT's PIN is still accepted after this sign-out, as the write-off test shows.
    auth->signOut("switch");
    m.patient("P-1");
    m.visit("V-1", "P-1");
    store("ST-MAIN", "Main store", "main");
    store("ST-DISP", "Dispensary", "dispensary");
    drug("D-PCM", "Paracetamol");
  }

  template <class T>
  T run(Task<T> task) {
    return runTask(io, std::move(task));
  }
  static std::string refusal(const std::function<void()>& f) { return refusalOf<PharmacyRefused>(f); }

  // Sending the same id again changes the store, which is how a test opens or closes one midway.
  void store(const std::string& id, const std::string& name, const std::string& kind, bool active = true) {
    m.fromPortal("catalog.store_upserted", id, {{"store_id", id}, {"name", name}, {"kind", kind}, {"active", active}});
  }
  void drug(const std::string& id, const std::string& name, bool controlled = false,
            const std::string& service = "SVC-PCM") {
    m.fromPortal("catalog.drug_upserted", id,
                 {{"drug_id", id},
                  {"service_id", service},
                  {"generic_name", name},
                  {"strength", "500 mg"},
                  {"form", "tablet"},
                  {"unit", "tablet"},
                  {"controlled", controlled}});
  }
  // The drug must already be in the catalogue, since the lookup is dereferenced unchecked.
  std::string label(const std::string& drugId) { return ControlPlane::drugLabel(*m.controlPlane.drug(drugId)); }

  // One delivery line a batch; answers the batch ids in line order.
  std::vector<std::string> receive(const std::string& storeId, const std::vector<ReceiptLine>& lines) {
    const EventEnvelope e = pharmacy.receive(kDispenser, storeId, std::nullopt, std::nullopt, std::nullopt, lines);
    std::vector<std::string> ids;
    for (const Json& line : e.payload()["lines"]) ids.push_back(line["batch_id"]);
    return ids;
  }
  // The batch number comes from the quantity: 5 gives "lot-5", which the service shows as LOT-5.
  // Two batches of one size share a number but not an id.
  std::string batch(const std::string& storeId, std::int64_t quantity, const std::string& expires,
                    const std::string& drugId = "D-PCM") {
    return receive(storeId, {{drugId, "lot-" + std::to_string(quantity), expires, quantity, 150}}).front();
  }

  // A prescription issued in consulting, for `quantity`, and priced as written.
  void prescribe(const std::string& id, std::int64_t quantity, const std::string& drugId = "D-PCM",
                 const std::optional<std::string>& scheme = std::nullopt) {
    // Visit and patient are fixed to the ones SetUp made, so each prescription in a test falls on
    // V-1.
    m.fromPortal("prescription.issued", id,
                 {{"prescription_id", id},
                  {"visit_id", "V-1"},
                  {"patient_id", "P-1"},
                  {"drug_id", drugId},
                  {"drug", "as written"},
                  {"quantity", quantity},
                  {"hmo_scheme_id", textOrNull(scheme)},
                  {"prescribed_by", "U-DOC"}});
  }
  void prescribeAndPrice(const std::string& id, std::int64_t quantity, const std::string& drugId = "D-PCM",
                         const std::optional<std::string>& scheme = std::nullopt) {
    prescribe(id, quantity, drugId, scheme);
    pharmacy.price(id, kDispenser, drugId, quantity, std::nullopt);
  }

  EventEnvelope dispense(const std::string& rx, DispenseRequest request, const Actor& actor = kDispenser) {
    return run(pharmacy.dispense(rx, actor, std::move(request)));
  }

  // Stock on hand per (store, batch), summed from the movements.
  std::map<std::pair<std::string, std::string>, std::int64_t> onHand() {
    // A batch that has been emptied keeps its key with a sum of 0, because its movements remain;
    // expected maps must list it.
    std::map<std::pair<std::string, std::string>, std::int64_t> out;
    Statement s = m.db->prepareOnce("SELECT store_id, batch_id, SUM(quantity) FROM stock_movements GROUP BY 1, 2");
    while (s.step()) out[{s.text(0), s.text(1)}] = s.int64(2);
    return out;
  }
  std::int64_t count(const std::string& sql) { return m.scalar(sql); }
};

// Keeps the order of the lines, so a comparison also checks which batch was taken first.
inline std::vector<std::pair<std::string, std::int64_t>> linesOf(const Json& lines) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const Json& l : lines) out.emplace_back(l["batch_id"].get<std::string>(), l["quantity"].get<std::int64_t>());
  return out;
}

}  // namespace morvanta::test
