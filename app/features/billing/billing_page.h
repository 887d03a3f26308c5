#pragma once

#include <QMetaObject>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "features/billing/engine_billing_model.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline billing {

class DrillStack;

// What the wallet, refunds, cash-up and missing-numbers pages share: the
// permission gate checked at every draw, the link back, the header and the
// staleness banner, a part that stays (the patient picker), the body that is
// drawn afresh, the drill-downs above the page, the window title, and the
// model's notices heard only while the page is shown.
class BillingPageBase : public QWidget {
  Q_OBJECT
 public:
  int reloads() const { return reloads_; }

 protected:
  struct Gate {
    std::vector<std::string> anyOf;
    std::string refusedKey;
    QString refusedAction;
  };
  BillingPageBase(EngineShellModel& shell, EngineBillingModel& model, Gate gate, std::string section,
              std::function<void()> back, QWidget* parent);

  bool allowed() const;
  // The link back reads "Back to Billing" unless told otherwise.
  void setBackLabel(const QString& text);
  // Kept across draws, under the banner.
  void setStay(QWidget* stay);
  // The header, then the body widgets, drawn afresh; the banner's escalation as given.
  void draw(QWidget* header, std::vector<QWidget*> body, bool escalate = false);
  // The banner alone, anew, and one part of the body (by its place in the
  // last draw's) in its place: for a notice that changes little of the page.
  void redrawBanner(bool escalate = false);
  void redrawPart(std::size_t part, QWidget* next);
  // A part put after those on show.
  void addPart(QWidget* part);
  void drill(const std::function<DrillDown()>& read);
  void startReload();

  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

  EngineShellModel& shell_;
  EngineBillingModel& model_;
  std::function<void()> back_;

 private:
  virtual void reload() = 0;
  void setSlot(QWidget*& slot, QWidget* next, int at);

  Gate gate_;
  QPushButton* backLink_;
  int reloads_ = 0;
  QMetaObject::Connection listening_;
  DrillStack* stack_;
  QWidget* page_;
  QWidget* refused_ = nullptr;
  QVBoxLayout* column_;
  QWidget* header_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* stay_ = nullptr;
  std::vector<QWidget*> body_;
};

// A small heading over a panel's empty text or table.
QLabel* mutedText(const QString& text, const char* key = nullptr);

}  // namespace morvanta::billing
