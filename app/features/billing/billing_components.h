#pragma once

// The pieces the billing screens share: the money cell, the figure tile, the
// link back to the billing home, the method drop-down, the patient picker,
// the form dialog every billing dialog is built on, a page's stack of
// drill-downs, and the two cash-session dialogs.

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/billing/billing_error.h"
#include "features/billing/billing_rules.h"
#include "host/facility_branding.h"
#include "registry/patient_summary.h"
#include "control_plane/control_plane.h"
#include "shell/drill_down.h"
#include "widgets/icons.h"
#include "widgets/kit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace morvanta::inline ui {
class AuthoriserDropdown;
class ErrorLine;
class PatientPicker;
}  // namespace morvanta::ui

namespace morvanta::inline billing {

class EngineBillingModel;

// The text trimmed, or none when nothing is left.
std::optional<std::string> noneIfBlank(const QString& text);

// A thin rule between groups of money lines.
QWidget* dividerLine();
// The widgets one above the other, without margins; a stretch after them when asked.
QWidget* columnOf(std::vector<QWidget*> widgets, int spacing = 4, bool stretch = false);

// A table cell of money: the amount right-aligned at size 13.
QWidget* moneyCell(std::int64_t kobo, std::optional<Argb> colour = std::nullopt, const QString& key = {},
                   std::optional<Argb> negativeColour = std::nullopt, int weight = 500);

// One figure of the billing home; pressing anywhere on it runs its action.
class Kpi : public QFrame {
  Q_OBJECT
 public:
  Kpi(const std::string& keySuffix, Icon icon, Argb accent, const QString& value, const QString& label,
      const QString& caption, std::function<void()> onPress, QWidget* parent = nullptr);
  // The figure, its caption and what a press opens, in place.
  void setFigure(const QString& value, const QString& caption, std::function<void()> onPress);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onPress_;
  ElidedLabel* value_;
  QLabel* caption_;
};

// "← Back to Billing"; key "billing.back".
QPushButton* backToBilling(std::function<void()> back, const QString& text = "Back to Billing");

// "Method" over the methods offered; the screen holds the choice.
class MethodDropdown : public QWidget {
  Q_OBJECT
 public:
  MethodDropdown(const std::string& chosen, std::function<void(const std::string&)> onChange, bool moneyOnly,
                 const std::optional<QString>& error, const QString& key, QWidget* parent = nullptr);
  QComboBox* combo() const { return combo_; }

 private:
  QComboBox* combo_;
};

// The patient picker of the payment, wallet and refund pages, searching
// active patients through the billing model.
PatientPicker* billingPatientPicker(EngineBillingModel& model,
                                    std::function<void(const std::optional<PatientSummary>&)> onPicked,
                                    const std::optional<PatientSummary>& initial);

// A page and the drill-downs opened from it, one above the other: Back
// returns to the page as it was left.
class DrillStack : public QStackedWidget {
  Q_OBJECT
 public:
  explicit DrillStack(QWidget* parent = nullptr);
  void setPage(QWidget* page);
  void push(const DrillDown& drill);
  bool drillShown() const { return count() > 1; }
};

// What every billing dialog is: a title, its form, the error line, "Back" and
// the confirm button. A refusal's field messages go under their fields; the
// sentence shows when there are none (or, where asked, when one names the
// cash session).
class BillingDialog : public PopupDialog {
  Q_OBJECT
 public:
  BillingDialog(const QString& title, int width, QWidget* parent);
  const std::optional<BillingError>& error() const { return error_; }
  QPushButton* confirmButton() const { return confirm_; }
  void showError(const std::optional<BillingError>& error);

 protected:
  QVBoxLayout* form() const { return form_; }
  // The label, the input and its field message under it when a key is given.
  QWidget* field(const QString& label, QWidget* input, const std::string& errorKey = {});
  // A message under a widget that is not a plain input (a drop-down of ours).
  void bindError(const std::string& key, std::function<void(const std::optional<QString>&)> show);
  void finish(const QString& confirmLabel, const QString& confirmKey, bool danger = false);
  void setBusy(bool busy);
  bool busy() const { return busy_; }
  void setSentenceWithSession(bool on) { sentenceWithSession_ = on; }
  void showEvent(QShowEvent* event) override;
  void fit();

 private:
  virtual void confirm() = 0;
  virtual bool confirmAllowed() const { return true; }

 protected:
  void refreshConfirm();

 private:
  QVBoxLayout* form_;
  ErrorLine* errorLine_;
  QPushButton* confirm_ = nullptr;
  std::map<std::string, std::function<void(const std::optional<QString>&)>> fieldErrors_;
  std::optional<BillingError> error_;
  bool busy_ = false;
  bool sentenceWithSession_ = false;
  bool fitted_ = false;
};

// "Authorised by" over the staff who may authorise, its message under it,
// and beneath, the authoriser's PIN (masked, 4 to 6 digits), which confirms
// the person named. The PIN is never kept: it is read once per call and
// cleared.
class AuthoriserField : public QWidget {
  Q_OBJECT
 public:
  AuthoriserField(const std::vector<StaffUser>& authorisers, const std::optional<std::string>& chosen,
                  std::function<void(const std::string&)> onChange, const QString& key, QWidget* parent = nullptr);
  void setError(const std::optional<QString>& error);
  // The PIN typed, which the field forgets as it gives it.
  std::optional<std::string> takePin();
  QComboBox* combo() const;
  QLineEdit* pin() const { return pin_; }
  // Hidden while the person named needs no PIN (the signed-in member).
  void setPinShown(bool shown);

 private:
  AuthoriserDropdown* dropdown_;
  QLabel* error_;
  QLabel* pinLabel_;
  QLineEdit* pin_;
};

// Whether the sentence of the error shows on the error line.
bool sentenceShown(const BillingError& error, bool withSession);

// Opens a session: the new session's id, or none when left with "Back".
void showOpenSessionDialog(QWidget* context, EngineBillingModel& model,
                           std::function<void(const std::optional<std::string>&)> done);
// Closes the session: true once closed. The expected cash is read first; when
// it cannot be read or the context has gone, false without a dialog.
void showCloseSessionDialog(QWidget* context, EngineBillingModel& model, const CashSession& session,
                            std::function<void(bool)> done);

}  // namespace morvanta::billing
