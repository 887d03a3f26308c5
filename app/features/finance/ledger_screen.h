#pragma once

// The Finance module: the trial balance derived from every journal line this
// device holds, the period lock in force, and each account's lines with the
// event behind each one. Both pages only read.
#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/billing/billing_page.h"
#include "shell/shell_state.h"
#include "widgets/naira_text.h"

namespace morvanta::inline finance {

class LedgerScreen : public BillingPageBase {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(const std::string& code, const std::string& name)> openAccount;
    std::function<void()> openLodgements;
  };
  LedgerScreen(EngineShellModel& shell, EngineBillingModel& model, Actions actions, QWidget* parent = nullptr);
  const std::optional<TrialBalanceReport>& report() const { return report_; }

 private:
  // What a draw showed: a reload that reads the same keeps the page, and one
  // whose trial balance alone changed draws its card again.
  struct Drawn {
    bool open = false;
    bool lodges = false;
    StalenessPresentation staleness;
    std::optional<std::string> lockedThrough;
    std::optional<std::string> error;
    std::optional<TrialBalanceReport> report;
  };
  void reload() override;
  Drawn drawnNow() const;
  void redraw();
  void redrawChanged();
  bool setFiguresInPlace(const TrialBalanceReport& was, const TrialBalanceReport& now);
  QWidget* lockLine();
  QWidget* reportCard();

  // The trial balance card's amounts, so that a reload whose accounts are
  // the same sets them where they stand instead of building the card again.
  struct Figures {
    std::vector<std::array<QPointer<NairaText>, 3>> rows;
    QPointer<NairaText> totalDebit;
    QPointer<NairaText> totalCredit;
    int money = 0;
  };

  Actions actions_;
  std::optional<TrialBalanceReport> report_;
  std::optional<BillingError> error_;
  std::optional<std::string> lockedThrough_;
  std::optional<Drawn> drawn_;
  Figures figures_;
};

class AccountPage : public BillingPageBase {
  Q_OBJECT
 public:
  AccountPage(EngineShellModel& shell, EngineBillingModel& model, std::string code, std::string name,
              std::function<void()> back, QWidget* parent = nullptr);
  const std::vector<AccountLine>& lines() const { return lines_; }

 private:
  void reload() override;
  void redraw();
  QWidget* linesCard();

  std::string code_;
  std::string name_;
  std::vector<AccountLine> lines_;
  bool loading_ = true;
};

}  // namespace morvanta::finance
