#pragma once

#include <QPointer>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "navigation/shell_modules.h"
#include "features/billing/billing_page.h"
#include "features/billing/billing_rules.h"
#include "features/billing/todays_receipts.h"

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline billing {

class Kpi;
class TodaysReceiptsView;

// The cashier's desk: the signed-in cashier's own session, the quick
// actions to the other billing pages, four figures of the day, and today's
// receipts with reprint and void.
class BillingScreen : public BillingPageBase {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(const std::string&)> openPatient;
    std::function<void(BillingPage)> openPage;
    // Whether this device takes ward money, asked at every draw.
    std::function<bool()> wardsHandleMoney;
  };
  BillingScreen(EngineShellModel& shell, EngineBillingModel& model, Actions actions,
                std::optional<BillingPage> openAtOnce, PrintingModel* printing, QWidget* parent = nullptr);

  const std::vector<Receipt>& receipts() const { return receipts_; }
  // Today's receipts as the table shows them; kept from one reload to the next.
  TodaysReceiptsView* receiptsView() const { return receiptsView_; }
  const std::optional<CashSession>& session() const { return session_; }
  std::size_t provisional() const { return provisional_; }
  bool loading() const { return loading_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // What the page under the banner is drawn from.
  struct Drawn {
    bool wide = false;
    bool takesCash = false;
    std::vector<BillingAction> actions;
    std::vector<TodaysReceipt> receipts;
    std::optional<CashSession> session;
    std::optional<std::int64_t> expected;
    std::size_t provisional = 0;
    bool operator==(const Drawn&) const = default;
  };
  void reload() override;
  void redraw();
  Drawn drawnNow();
  // Puts the figures and today's receipts under the first page's top row.
  void finishPage();
  QWidget* topRow(const Drawn& now);
  QWidget* sessionPanel(bool takesCash);
  QWidget* actionsPanel(const std::vector<BillingAction>& actions);
  QWidget* figures(bool wide);
  // The four tiles' figures, captions and what a press opens, in the tiles' order.
  struct Figure {
    QString value;
    QString caption;
    std::function<void()> onPress;
  };
  std::array<Figure, 4> figuresNow();
  QWidget* receiptsCard(std::vector<TodaysReceipt> lines);
  QString patientName(const std::string& patientId);
  void openSession();
  void closeSession();
  void act(const std::string& receiptId, ReceiptAction action);
  void reprint(const Receipt& receipt);
  void voidReceipt(const Receipt& receipt);
  void sessionHistory();

  Actions actions_;
  std::optional<BillingPage> openAtOnce_;
  bool opened_ = false;
  // The first page is drawn in two turns of the loop: the session and the
  // actions in the first, the figures and today's receipts in the next.
  bool splitFirst_ = true;
  bool partial_ = false;
  PrintingModel* printing_;
  std::vector<Receipt> receipts_;
  std::optional<CashSession> session_;
  std::optional<std::int64_t> expected_;
  std::size_t provisional_ = 0;
  bool loading_ = true;
  int width_ = 0;
  TodaysReceiptsView* receiptsView_ = nullptr;
  // The tiles of the figures on show, updated in place while the row keeps its width.
  std::array<QPointer<Kpi>, 4> tiles_;
  // None until the page is drawn with what was read.
  std::optional<Drawn> drawn_;
  // Patients' names, read once while the screen lives; none when not on this device.
  std::map<std::string, std::optional<std::string>> names_;
};

}  // namespace morvanta::billing
