#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "features/billing/billing_page.h"

class QDate;

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline billing {

// The cash-up of one day across every cashier whose sessions this device
// holds: the day's totals, then each session with its float, what came in by
// method, what left, what was expected and what was counted.
class CashUpScreen : public BillingPageBase {
  Q_OBJECT
 public:
  CashUpScreen(EngineShellModel& shell, EngineBillingModel& model, PrintingModel* printing,
               std::function<void()> back, QWidget* parent = nullptr);
  const std::optional<CashUpReport>& report() const { return report_; }
  Instant day() const { return day_; }
  // As the date picker does: the day shown becomes the date picked.
  void pickDate(const QDate& date);
  void printCashUp();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void reload() override;
  void redraw();
  void chooseDay();
  QWidget* totalsPanel();
  QWidget* sessionPanel(const CashUp& cashUp);
  QWidget* columns(QWidget* first, QWidget* second);

  PrintingModel* printing_;
  Instant day_;
  std::optional<CashUpReport> report_;
  std::optional<BillingError> error_;
  std::map<std::string, std::string> cashiers_;
  bool wide_ = false;
};

}  // namespace morvanta::billing
