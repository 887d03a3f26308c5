#pragma once

// A device with the ledger and billing on a simulated clock, its catalogue
// and staff fed as the portal's events, and the checks every money scenario
// ends with: the books balance, the deposits account matches the wallets, and
// (self-pay) the receivables match what patients owe.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "engine_fixture.h"
#include "host/engine_projectors.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "replay_kit.h"

namespace morvanta::test {

inline const Actor kCashier{"U-CASH", "cashier"};
inline const Actor kPortal{"ADMIN-1", "admin"};
inline const std::string kSelfPay = "SCH-SELF";

// Another signer: the facility's portal, or a device whose events arrive by
// sync. It keeps its own log and runs no projector.
class Author {
 public:
  explicit Author(std::string deviceId = "PORTAL") : engine_({}, std::move(deviceId)) {}
  EventEnvelope sign(const std::string& type, const std::string& aggregateId, Json payload,
                     const Actor& actor = kPortal) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = type.substr(0, type.find('.'));
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    return engine_.store->append({e}, actor).front();
  }

 private:
  EngineFixture engine_;
};

class MoneyEngine {
 public:
  explicit MoneyEngine(std::string deviceId = "DEV-A")
      : deviceId_(std::move(deviceId)),
        db(EngineDatabase::open(dir / "morvanta.db", Bytes(32, 0x5A))),
        runner(std::make_unique<ProjectionRunner>(*db, engineProjectors(),
                                                  [this] { return clock.correctedNow(); })),
        store(std::make_unique<EventStore>(*db, deviceContext(deviceId_), clock, *runner)),
        controlPlane(*db),
        numbers(*db, UlidGenerator(), deviceId_, "MVH", [this] { return clock.correctedNow(); }),
        ledger(*db, *store, UlidGenerator(), [this] { return clock.correctedNow(); }),
        billing(*db, *store, numbers, ledger, controlPlane, UlidGenerator(), [this] { return clock.correctedNow(); },
                deviceId_) {
    runner->rebuild();
    ledger.ensureChart();
  }

  // --- What the portal and other devices send ---
  ReceiveOutcome receive(const std::vector<EventEnvelope>& events) { return store->receive(events, false, "cloud"); }
  ReceiveOutcome fromPortal(const std::string& type, const std::string& aggregateId, Json payload) {
    return receive({portal.sign(type, aggregateId, std::move(payload))});
  }
  void service(const std::string& id, const std::string& name, const std::string& module, bool payFirst = false,
               bool active = true) {
    fromPortal("catalog.service_upserted", id,
               {{"service_id", id}, {"code", id}, {"name", name}, {"module", module},
                {"pay_before_service", payFirst}, {"active", active}});
  }
  void schedule(const std::string& id, const std::string& name, const std::string& kind) {
    fromPortal("catalog.tariff_schedule_upserted", id, {{"schedule_id", id}, {"name", name}, {"kind", kind}});
  }
  void tariff(const std::string& scheduleId, const std::string& serviceId, std::int64_t price,
              const std::string& effectiveFrom) {
    fromPortal("catalog.tariff_published", scheduleId + "/" + serviceId,
               {{"schedule_id", scheduleId}, {"service_id", serviceId}, {"price_kobo", price},
                {"effective_from", effectiveFrom}});
  }
  void role(const std::string& id, const std::vector<std::string>& permissions) {
    fromPortal("role.upserted", id, {{"role_id", id}, {"name", id}, {"permissions", permissions}});
  }
  void staff(const std::string& userId, const std::string& name, const std::vector<std::string>& roleIds,
             const std::string& status = "active") {
    fromPortal("staff.user_upserted", userId,
               {{"user_id", userId}, {"name", name}, {"email", userId + "@example.org"}, {"status", status},
                {"role_ids", roleIds}});
  }
  void lockThrough(const std::string& day) {
    fromPortal("ledger.period_locked", "LOCK", {{"locked_through", day}});
  }
  // A self-pay schedule with the services most scenarios use, priced from
  // the first of last month.
  void standardCatalogue() {
    schedule(kSelfPay, "Self pay", "self_pay");
    service("SVC-CONS", "Consultation", "consultation");
    service("SVC-FBC", "Full blood count", "laboratory", true);
    service("SVC-PCM", "Paracetamol", "pharmacy", true);
    tariff(kSelfPay, "SVC-CONS", 500000, "2026-02-01");
    tariff(kSelfPay, "SVC-FBC", 250000, "2026-02-01");
    tariff(kSelfPay, "SVC-PCM", 25000, "2026-02-01");
  }

  // --- Rows of areas whose projectors are not on this device ---
  void patient(const std::string& id, const std::string& status = "active",
               const std::optional<std::string>& mergedInto = std::nullopt, bool registered = true) {
    db->prepare(
          "INSERT OR REPLACE INTO patients (patient_id, hospital_number, surname, other_names, surname_key, "
          "name_key, date_of_birth, sex, address, phone, status, merged_into, registered_at_device, registered_at, "
          "updated_at) VALUES (?, ?, 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', "
          "'+2348030000000', ?, ?, ?, ?, ?)")
        .bindAll(id, registered ? "MVH/26/00001" : "", status, mergedInto, deviceId_,
                 registered ? "2026-03-01T08:00:00.000Z" : "", "2026-03-01T08:00:00.000Z")
        .run();
  }
  void visit(const std::string& id, const std::string& patientId,
             const std::optional<std::string>& scheduleId = std::nullopt, const std::string& status = "open",
             bool opened = true) {
    db->prepare(
          "INSERT OR REPLACE INTO visits (visit_id, patient_id, type, status, department_code, tariff_schedule_id, "
          "opened_at, opened_at_device, opened_event_id, updated_at) VALUES (?, ?, 'outpatient', ?, 'GOPD', ?, ?, ?, "
          "?, ?)")
        .bindAll(id, patientId, status, scheduleId, opened ? "2026-03-04T04:00:00.000Z" : "", deviceId_,
                 opened ? "EV-VISIT" : "", "2026-03-04T04:00:00.000Z")
        .run();
  }

  // A receipt block of this device; `next` is the number it hands out next.
  void receiptBlock(std::int64_t start, std::int64_t end, std::int64_t next, const std::string& issuedBy = "HUB") {
    numbers.addBlock("receipt", start, end, issuedBy);
    db->prepare("UPDATE number_blocks SET next_value = ? WHERE series = 'receipt' AND block_start = ?")
        .bindAll(next, start)
        .run();
  }
  // Part of this device's receipt block handed to another device.
  void receiptSubBlock(std::int64_t start, std::int64_t end, const std::string& issuedTo) {
    db->prepare(
          "INSERT INTO number_sub_blocks (id, series, block_start, block_end, issued_to, issued_at) "
          "VALUES (?, 'receipt', ?, ?, ?, '2026-03-01T00:00:00.000Z')")
        .bindAll("SB-" + std::to_string(start), start, end, issuedTo)
        .run();
  }

  // --- Reading back ---
  std::int64_t scalar(const std::string& sql) {
    Statement s = db->prepareOnce(sql);
    s.step();
    return s.isNull(0) ? 0 : s.int64(0);
  }
  // Every row of the tables, in key order, one line each.
  std::string dump(const std::vector<std::string>& tables) { return dumpTables(*db, tables); }
  Projector& projector(const std::string& name) {
    for (auto& p : runner->projectors()) {
      if (p->name() == name) return *p;
    }
    throw std::logic_error("no projector " + name);
  }

  Author portal;
  TempDir dir;
  ManualClock clock;

 private:
  std::string deviceId_;

 public:
  std::unique_ptr<EngineDatabase> db;
  std::unique_ptr<ProjectionRunner> runner;
  std::unique_ptr<EventStore> store;
  ControlPlane controlPlane;
  NumberBlockStore numbers;
  Ledger ledger;
  BillingService billing;
};

inline const std::vector<std::string> kLedgerTables = {"journals", "journal_lines", "period_locks"};
inline const std::vector<std::string> kBillingTables = {"charges",           "receipts", "receipt_allocations",
                                                        "deposits",          "deposit_drawdowns", "refunds",
                                                        "charge_credits",    "discounts"};

// The books after a scenario. `selfPay`: every charge is the patients' own,
// so account 1100 must equal what they still owe.
inline void expectMoneyInvariants(MoneyEngine& m, bool selfPay = true) {
  TrialBalanceReport tb = m.ledger.trialBalance();
  EXPECT_TRUE(tb.balanced()) << "debits " << tb.totalDebitKobo << " credits " << tb.totalCreditKobo;
  // The totals are the rows' sums: an account that nets to zero is in neither.
  std::int64_t rowDebits = 0, rowCredits = 0;
  for (const auto& row : tb.rows) {
    rowDebits += row.debitKobo;
    rowCredits += row.creditKobo;
  }
  EXPECT_EQ(rowDebits, tb.totalDebitKobo);
  EXPECT_EQ(rowCredits, tb.totalCreditKobo);
  auto balanceOf = [&](const std::string& code) {
    for (const auto& row : tb.rows) {
      if (row.accountCode == code) return row.balanceKobo;
    }
    return std::int64_t{0};
  };
  const std::int64_t wallets = m.scalar(
      "SELECT SUM(CASE WHEN r.status = 'voided' THEN 0 ELSE d.amount_kobo END "
      "- (SELECT COALESCE(SUM(amount_kobo), 0) FROM deposit_drawdowns WHERE deposit_id = d.deposit_id) "
      "- (SELECT COALESCE(SUM(amount_kobo), 0) FROM refunds WHERE receipt_id = d.receipt_id)) "
      "FROM deposits d LEFT JOIN receipts r ON r.receipt_id = d.receipt_id WHERE d.taken_at <> ''");
  EXPECT_EQ(balanceOf("2100"), wallets) << "deposits held against the wallets";
  if (!selfPay) return;
  // What patients owe is on 1100: charges not under a scheme's schedule that
  // stand (neither cancelled nor replaced by a package), less what was paid
  // towards any charge (money on a cancelled or replaced one is credit again,
  // and its charge's journal undone), less the discounts on standing charges
  // and what returned units gave back as credit.
  const std::string patients =
      " (c.tariff_schedule_id IS NULL OR c.tariff_schedule_id NOT IN "
      "(SELECT schedule_id FROM tariff_schedules WHERE kind IN ('hmo', 'nhia')))";
  const std::int64_t charged = m.scalar(
      "SELECT SUM(price_kobo * quantity) FROM charges c WHERE raised_at <> '' AND status = 'open' AND" + patients);
  const std::int64_t paid =
      m.scalar("SELECT SUM(a.amount_kobo) FROM receipt_allocations a JOIN receipts r ON r.receipt_id = a.receipt_id "
               "JOIN charges c ON c.charge_id = a.charge_id WHERE r.status = 'issued' AND" + patients) +
      m.scalar("SELECT SUM(d.amount_kobo) FROM deposit_drawdowns d JOIN charges c ON c.charge_id = d.charge_id "
               "WHERE" + patients);
  const std::int64_t discounted = m.scalar(
      "SELECT SUM(d.amount_kobo) FROM discounts d JOIN charges c ON c.charge_id = d.charge_id "
      "WHERE d.status = 'authorised' AND c.status = 'open' AND" + patients);
  const std::int64_t credit = m.scalar(
      "SELECT SUM(unallocated_kobo) FROM receipts WHERE status = 'issued' "
      "AND receipt_id NOT IN (SELECT receipt_id FROM deposits)") +
      m.scalar("SELECT SUM(amount_kobo) FROM charge_credits") -
      m.scalar("SELECT SUM(amount_kobo) FROM refunds WHERE receipt_id IS NULL "
               "OR receipt_id NOT IN (SELECT receipt_id FROM deposits)");
  EXPECT_EQ(balanceOf("1100"), charged - paid - discounted - credit) << "self-pay receivables against what is owed";
}

// Receives the events on a fresh device in every order, and once more
// through a rebuild of the billing and ledger projections: the tables must
// come out the same each time.
inline void expectSameInEveryOrder(const std::vector<EventEnvelope>& events, const std::vector<std::string>& tables,
                                   const std::function<void(MoneyEngine&)>& prepare = {}) {
  MoneyEngine device("DEV-R");
  if (prepare) prepare(device);
  expectSameInEveryOrder(ReplayDevice{*device.db, *device.runner, *device.store, {"billing", "ledger"}}, events,
                         tables);
}

}  // namespace morvanta::test
