#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/billing/billing_page.h"

class QLineEdit;

namespace morvanta::inline ui {
class PatientPicker;
}  // namespace morvanta::ui

namespace morvanta::inline billing {

class AuthoriserField;

// Pays money back to a patient, from the credit on the account or what is
// left of a deposit, with the method, a reason and a named authoriser who
// confirms with their PIN; and lists what was paid back before.
class RefundsScreen : public BillingPageBase {
  Q_OBJECT
 public:
  RefundsScreen(EngineShellModel& shell, EngineBillingModel& model, std::optional<PatientSummary> patient,
                std::function<void()> back, QWidget* parent = nullptr);
  const std::optional<BillingError>& error() const { return error_; }
  const std::vector<Refund>& refunds() const { return refunds_; }
  const std::optional<std::string>& chosenReceipt() const { return receiptId_; }
  bool busy() const { return busy_; }

 private:
  void reload() override;
  void pick(const std::optional<PatientSummary>& patient);
  void redraw();
  void submit();
  QWidget* formPanel();
  QWidget* listPanel();

  std::optional<PatientSummary> patient_;
  std::optional<PatientAccount> account_;
  std::vector<Refund> refunds_;
  std::vector<Receipt> receipts_;
  std::vector<StaffUser> authorisers_;
  QString amountText_;
  QString reasonText_;
  std::string method_ = "cash";
  std::optional<std::string> authoriser_;
  std::optional<std::string> receiptId_;
  std::optional<BillingError> error_;
  bool busy_ = false;
  bool wide_ = false;
  PatientPicker* picker_;
  AuthoriserField* authoriserField_ = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace morvanta::billing
