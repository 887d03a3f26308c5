#pragma once

#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/effective_permissions.h"
#include "features/billing/engine_billing_model.h"

class QVBoxLayout;

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline billing {

class DrillStack;

// A panel of the patient profile that listens to the billing model while it
// is shown, and draws its body afresh from what it holds.
class AccountPanelBase : public QWidget {
  Q_OBJECT
 protected:
  AccountPanelBase(EngineBillingModel& model, EffectivePermissions permissions, QWidget* parent);
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void setBody(QWidget* body);
  bool mayView() const { return permissions_.allows("billing.statement.view"); }
  void load();

  EngineBillingModel& model_;
  EffectivePermissions permissions_;

 private:
  virtual void reload() = 0;
  QVBoxLayout* layout_;
  QWidget* body_ = nullptr;
  QMetaObject::Connection listening_;
  bool loadedOnce_ = false;
};

// The account summary's one figure: what the patient owes, or holds in credit, and
// what the wallet holds.
class OutstandingBalancePanel : public AccountPanelBase {
  Q_OBJECT
 public:
  OutstandingBalancePanel(EngineBillingModel& model, EffectivePermissions permissions, std::string patientId,
                          std::function<void()> viewAccount, QWidget* parent = nullptr);
  const std::optional<PatientAccount>& account() const { return account_; }

 private:
  void reload() override;
  void redraw();
  std::string patientId_;
  std::function<void()> viewAccount_;
  std::optional<PatientAccount> account_;
  std::optional<std::string> error_;
};

// The "Payments" tab: the statement line by line with its running balance,
// printable, each line drillable to the event behind it.
class PatientStatementPanel : public AccountPanelBase {
  Q_OBJECT
 public:
  PatientStatementPanel(EngineBillingModel& model, EffectivePermissions permissions, PatientSummary patient,
                        std::function<void(const PatientSummary&)> takePayment, PrintingModel* printing,
                        QWidget* parent = nullptr);
  const std::vector<StatementEntry>& lines() const { return lines_; }
  bool loading() const { return loading_; }

 private:
  void reload() override;
  void redraw();
  PatientSummary patient_;
  std::function<void(const PatientSummary&)> takePayment_;
  PrintingModel* printing_;
  std::vector<StatementEntry> lines_;
  std::optional<PatientAccount> account_;
  bool loading_ = true;
  DrillStack* stack_ = nullptr;
};

}  // namespace morvanta::billing
