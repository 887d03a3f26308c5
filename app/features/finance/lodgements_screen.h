#pragma once

// Cash taken to the bank: the lodgements this device holds, and the dialog
// that records one, moving the amount from cash on hand to the bank in the
// ledger, optionally out of an open cash session.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/billing/billing_components.h"
#include "features/billing/billing_page.h"

class QComboBox;
class QLineEdit;

namespace morvanta::inline ui {
class NairaField;
}  // namespace morvanta::ui

namespace morvanta::inline finance {

class LodgementDialog final : public BillingDialog {
  Q_OBJECT
 public:
  LodgementDialog(EngineBillingModel& model, std::vector<CashSession> open, QWidget* parent = nullptr);
  QComboBox* sessions() const { return session_; }

 private:
  void confirm() override;

  EngineBillingModel& model_;
  std::vector<CashSession> open_;
  QLineEdit* bank_;
  NairaField* amount_;
  QLineEdit* reference_;
  QComboBox* session_;
};

class LodgementsScreen : public BillingPageBase {
  Q_OBJECT
 public:
  static constexpr const char* kRecorded = "Lodgement recorded and posted to the bank.";

  LodgementsScreen(EngineShellModel& shell, EngineBillingModel& model, std::function<void()> back,
                   QWidget* parent = nullptr);
  const std::vector<Lodgement>& lodgements() const { return lodgements_; }
  void record();

 private:
  void reload() override;
  void redraw();
  QWidget* listCard();

  std::vector<Lodgement> lodgements_;
  std::vector<CashSession> sessions_;
  bool loading_ = true;
};

}  // namespace morvanta::finance
