#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/billing/billing_page.h"

class QWidget;

namespace morvanta::inline ui {
class PatientPicker;
}  // namespace morvanta::ui

namespace morvanta::inline billing {

// Tops up the patient's wallet: the receipt of the top-up, or none when left
// with "Back". The patient profile tops up through it too.
void showTopUpDialog(QWidget* context, EngineBillingModel& model, const PatientSummary& patient,
                     std::function<void(const std::optional<IssuedReceipt>&)> done);
// "Wallet topped up; receipt <n> (provisional)."
std::string toppedUpMessage(const IssuedReceipt& receipt);

// One patient's wallet: the top-ups, what is left of each, a new top-up and
// spending part of one against an open charge.
class DepositsScreen : public BillingPageBase {
  Q_OBJECT
 public:
  DepositsScreen(EngineShellModel& shell, EngineBillingModel& model, std::optional<PatientSummary> patient,
                 std::function<void()> back, QWidget* parent = nullptr);
  const std::vector<std::pair<Deposit, std::int64_t>>& deposits() const { return deposits_; }

 private:
  void reload() override;
  void pick(const std::optional<PatientSummary>& patient);
  void redraw();
  void topUp();
  void drawDown(const Deposit& deposit, std::int64_t balance);
  QWidget* walletPanel();
  QWidget* receiptCell(const std::string& receiptId);

  std::optional<PatientSummary> patient_;
  std::vector<std::pair<Deposit, std::int64_t>> deposits_;
  std::vector<OutstandingItem> items_;
  std::optional<IssuedReceipt> lastReceipt_;
  bool loading_ = false;
  // Each receipt's number is read once while the page lives.
  std::map<std::string, std::optional<Receipt>> receipts_;
  PatientPicker* picker_;
};

}  // namespace morvanta::billing
