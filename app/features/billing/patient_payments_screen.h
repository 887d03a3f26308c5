#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <string>

#include "auth/session.h"
#include "features/billing/engine_billing_model.h"
#include "shell/shell_state.h"

class QLineEdit;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class PatientPicker;
}  // namespace morvanta::ui

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline billing {

class DrillStack;

// The cashier's page for one patient at a time: the open charges with what
// was paid and discounted, raising, discounting and cancelling a charge,
// taking a payment by any method or from the wallet, the account and the
// wallet, and the receipt of the payment just taken.
class PatientPaymentsScreen : public QWidget {
  Q_OBJECT
 public:
  using OpenPatient = std::function<void(const std::string&)>;
  PatientPaymentsScreen(EngineShellModel& shell, EngineBillingModel& model, OpenPatient openPatient,
                        std::optional<PatientSummary> patient, PrintingModel* printing, std::function<void()> back,
                        QWidget* parent = nullptr);

  const std::optional<PatientSummary>& patient() const { return patient_; }
  const std::optional<PatientAccount>& account() const { return account_; }
  const std::set<std::string>& ticked() const { return ticked_; }
  const std::optional<BillingError>& error() const { return error_; }
  const std::optional<IssuedReceipt>& receipt() const { return receipt_; }
  bool printed() const { return printed_; }
  bool busy() const { return busy_; }
  int reloads() const { return reloads_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void reload();
  // A notice from the host: the page is rebuilt only when the account, the banner or
  // what the member may do changed, and not under an open drop-down.
  void reloadOnNotice();
  std::tuple<std::optional<PatientAccount>, Session::Keys, StalenessPresentation> drawnInputs() const;
  void pick(const std::optional<PatientSummary>& patient);
  void take();
  void openSession();
  void discount(const OutstandingItem& item);
  void cancel(const OutstandingItem& item);
  void raiseCharge();
  void print();
  void drill(const std::function<DrillDown()>& read);
  void redraw();

  QWidget* itemsPanel();
  QWidget* walletCard();
  QWidget* accountPanel();
  QWidget* paymentPanel();
  QWidget* receiptPanel();
  QWidget* walletPaidPanel();

  EngineShellModel& shell_;
  EngineBillingModel& model_;
  OpenPatient openPatient_;
  PrintingModel* printing_;
  std::function<void()> back_;

  std::optional<PatientSummary> patient_;
  std::optional<PatientAccount> account_;
  QString amountText_;
  QString referenceText_;
  std::string method_ = "cash";
  std::set<std::string> ticked_;
  std::optional<BillingError> error_;
  std::optional<IssuedReceipt> receipt_;
  std::string receiptMethod_;
  bool printed_ = false;
  bool printRecorded_ = false;
  bool busy_ = false;
  std::optional<std::int64_t> walletPaid_;
  int reloads_ = 0;
  bool wide_ = false;
  QMetaObject::Connection listening_;
  bool suppressRedraw_ = false;
  // What the page was last built from, besides its own state.
  std::optional<std::tuple<std::optional<PatientAccount>, Session::Keys, StalenessPresentation>> drawn_;

  DrillStack* stack_;
  QWidget* refused_ = nullptr;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* banner_ = nullptr;
  PatientPicker* picker_ = nullptr;
  QWidget* work_ = nullptr;
};

}  // namespace morvanta::billing
