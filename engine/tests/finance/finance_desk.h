/*
 * Sets up a finance service over a money engine's database and seeds it with roles, staff,
 * approval rules and a petty-cash custodian. Tests then act through the finance member, change
 * settings with the helpers, and read results from the journal and blob tables. Settings normally
 * travel as portal events; storedRule is the exception and writes its table directly.
 */
#pragma once

// A finance desk on one machine: the money kit's device with a blob store
// and the finance service, its staff, approval rules and petty-cash settings
// fed as the portal's events.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "finance/finance_service.h"
#include "money_kit.h"
#include "refusals.h"
#include "sync/blob_store.h"

namespace morvanta::test {

inline const Actor kRecorder{"U-CLERK", "CLERK"};
inline const Actor kCustodian{"U-CUST", "CLERK"};
inline const Actor kHead{"U-HEAD", "HEAD"};
inline const Actor kDirector{"U-DIR", "DIRECTOR"};
inline const Actor kSystem{"system", "system"};

inline std::string refused(const std::function<void()>& f) { return refusalOf<FinanceRefused>(f); }

struct FinanceDesk {
  explicit FinanceDesk(const std::string& deviceId = "DEV-A") : id(deviceId), m(id) {
    m.role("CLERK", {"finance.expense.record"});
    m.role("HEAD", {"finance.expense.approve"});
    m.role("DIRECTOR", {"finance.expense.approve"});
    m.role("FINANCE-ALL", {"finance.*"});
    m.role("CASHIER", {"billing.receipt.issue"});
    m.staff(kRecorder.userId, "Ada Eze", {"CLERK"});
    m.staff(kCustodian.userId, "Chidi Obi", {"CLERK"});
    m.staff(kHead.userId, "Halima Musa", {"HEAD"});
    m.staff(kDirector.userId, "Dayo Ojo", {"DIRECTOR"});
    m.staff("U-ALL", "Femi Ade", {"FINANCE-ALL"});
    m.staff("U-CASHIER", "Kemi Bello", {"CASHIER"});
    // Holds through two roles the recording and approving permissions that the clerk and the head
    // have separately.
    m.staff("U-BOTH", "Bayo Lawal", {"CLERK", "HEAD"});
    // For expenses the head's level ends at 5,000,000 kobo (50,000.00) and the director's has no
    // limit. Top-ups have the head's level alone, without a limit.
    rules(R"([{"role_id": "HEAD", "up_to_kobo": 5000000}, {"role_id": "DIRECTOR"}])",
          R"([{"role_id": "HEAD"}])");
    pettyCash("U-CUST", 5000000, true);
  }

  void rules(const std::string& expense, const std::string& topUp, std::int64_t slaHours = 48) {
    m.fromPortal("catalog.approval_rules_set", "rules",
                 {{"rules", Json::array({{{"request_type", "expense"}, {"sla_hours", slaHours},
                                          {"levels", parseJson(expense)}},
                                         {{"request_type", "petty_cash_replenishment"}, {"sla_hours", slaHours},
                                          {"levels", parseJson(topUp)}}})}});
  }
  // A rule row as stored, whatever its text.
  void storedRule(const std::string& type, const std::string& levels) {
    // Skips the portal event and parseJson, so the levels may be text that no event could carry.
    // REPLACE swaps out the rule the constructor set for the same type.
    m.db->prepare("INSERT OR REPLACE INTO approval_rules (request_type, sla_hours, levels, updated_at) "
                  "VALUES (?, 48, ?, '2026-03-04T00:00:00.000Z')")
        .bindAll(type, levels)
        .run();
  }
  void pettyCash(const std::string& custodian, std::int64_t imprest, bool active) {
    m.fromPortal("catalog.petty_cash_set", "petty_cash",
                 {{"custodian_user_id", custodian}, {"imprest_kobo", imprest}, {"active", active}});
  }
  void at(const std::string& time) { m.clock.set(parseTime(time)); }
  std::int64_t blobCount() { return m.scalar("SELECT COUNT(*) FROM blobs"); }
  std::int64_t balanceOf(const std::string& code) {
    // Debits less credits, so an account that was only credited 1,250,000 reads as -1,250,000.
    return m.scalar("SELECT SUM(debit_kobo) - SUM(credit_kobo) FROM journal_lines WHERE account_code = '" + code + "'");
  }

  // An expense approved by the head, raised here.
  std::string approvedExpense(std::int64_t kobo = 1250000) {
    // This local id is the request's and hides the member of the same name, which is the device's.
    const std::string id = finance.raiseExpense("5400", kRecorder, kobo, {}, std::nullopt, std::nullopt, "Diesel")
                               .payload()["request_id"]
                               .get<std::string>();
    finance.decide(id, kHead, true, std::nullopt);
    return id;
  }

  // Members are built in this order and each needs those above it: m takes id, files takes m.dir,
  // blobs takes files, and finance takes blobs.
  std::string id;
  MoneyEngine m;
  DirectoryBlobFiles files{m.dir / "blobs"};
  BlobStore blobs{*m.db, files, m.clock};
  // The lambda reads the clock at each call, so a time set with at() counts from the next action.
  // It holds this, so the desk must not be copied or moved.
  FinanceService finance{*m.db,          *m.store, m.controlPlane, m.ledger, UlidGenerator(),
                         [this] { return m.clock.correctedNow(); }, id, &blobs};
};

}  // namespace morvanta::test
