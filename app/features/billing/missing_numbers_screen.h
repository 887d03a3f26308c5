#pragma once

#include <functional>
#include <optional>

#include "features/billing/billing_page.h"

namespace morvanta::inline billing {

// The receipt-number continuity of this device: the blocks it holds, every
// reserved number no receipt carried, the voids and the provisional receipts.
class MissingNumbersScreen : public BillingPageBase {
  Q_OBJECT
 public:
  MissingNumbersScreen(EngineShellModel& shell, EngineBillingModel& model, std::function<void()> back,
                       QWidget* parent = nullptr);
  const std::optional<MissingNumberReport>& report() const { return report_; }

 private:
  void reload() override;
  void redraw();
  QWidget* summaryCard();
  QWidget* blocksPanel();
  QWidget* gapsPanel();
  QWidget* voidsPanel();
  QWidget* provisionalPanel();

  std::optional<MissingNumberReport> report_;
  std::optional<BillingError> error_;
};

}  // namespace morvanta::billing
