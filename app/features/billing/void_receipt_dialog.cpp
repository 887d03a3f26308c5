/*
 * Takes the reason for voiding a receipt and, when the user may not authorise it themself, a named
 * authoriser. showVoidReceiptDialog checks the permissions, picks one of the two forms and opens
 * the dialog; confirm checks the input and spawns the void on the model's loop. The answer comes
 * back in a callback, which either shows an error and leaves the dialog open or sets `voided` and
 * closes it. That flag is what the caller's `done` receives.
 */
#include "features/billing/void_receipt_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "clock/clock.h"
#include "core/format.h"
#include "core/text.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "widgets/naira_text.h"
#include "theming/theme.h"

namespace morvanta::inline billing {
namespace {

// Decides between the two forms and also selects the staff offered as authorisers. The notes in
// the dialog spell the same key out in their text, so a change here must be made there too.
constexpr const char* kAuthorise = "billing.receipt.authorise_void";

// Keeps one invariant: `authoriser_` is null exactly when `self_` is true, so code that uses the
// field must be on the other path or test it first.
class VoidDialog final : public BillingDialog {
 public:
  // The title reads the parameter `receipt` while the base is built, before it is moved into
  // `receipt_`. The body must use `receipt_`, since the parameter is moved from by then.
  VoidDialog(EngineBillingModel& model, Receipt receipt, const std::vector<StaffUser>& authorisers, bool selfAuthorising,
             QWidget* parent)
      : BillingDialog(qs("Void receipt " + receipt.receiptNumber), 460, parent),
        model_(model),
        receipt_(std::move(receipt)),
        self_(selfAuthorising) {
    setObjectName("void.dialog");
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plainLabel(qs(methodLabel(receipt_.method) + " \u00B7 " + storedTime(receipt_.issuedAt, formatDateTime))), 1);
    row->addWidget(new NairaText(receipt_.amountKobo, 14, 700));
    form()->addWidget(line);
    QLabel* text = plainLabel(
        "The number is consumed for ever and the void appears on the missing-numbers report with its reason and "
        "authoriser. The money is reversed in the ledger; take a fresh receipt for any corrected amount.");
    text->setWordWrap(true);
    form()->addWidget(text);
    reason_ = new QLineEdit;
    reason_->setObjectName("void.reason");
    form()->addWidget(field("Reason (required)", reason_, "reason"));
    if (self_) {
      QLabel* note = plainLabel("You hold billing.receipt.authorise_void: this void is recorded as authorised by you.",
                                "void.selfAuthorised");
      note->setWordWrap(true);
      form()->addWidget(note);
    } else {
      authoriser_ = new AuthoriserField(
          authorisers, std::nullopt,
          [this](const std::string& id) {
            chosen_ = id;
            refreshConfirm();
          },
          "void.authoriser");
      form()->addWidget(authoriser_);
      // The key matches the one confirm puts in its PIN error, so that message lands on the
      // authoriser field.
      bindError("authorised_by", [this](const std::optional<QString>& m) { authoriser_->setError(m); });
      QLabel* note = plainLabel(
          "Your role cannot authorise its own voids (billing.receipt.authorise_void). Name the person who did.");
      note->setWordWrap(true);
      note->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
      form()->addWidget(note);
    }
    finish("Void receipt", "void.confirm", true);
    reason_->setFocus();
  }
  // Set only when the void succeeds, so a dialog closed in another way reports false.
  bool voided = false;

 private:
  // An empty reason does not count here; confirm refuses it with a message instead.
  bool confirmAllowed() const override { return self_ || chosen_.has_value(); }

  void confirm() override {
    const std::string reason = trimWhiteSpace(reason_->text().toStdString());
    // The PIN goes with this call or not at all.
    const std::optional<std::string> pin = authoriser_ ? authoriser_->takePin() : std::nullopt;
    if (reason.empty()) {
      showError(BillingError{"Give a reason for the void; it is reported.", {{"reason", "Give a reason."}}});
      return;
    }
    // Only a PIN that is present is checked; none at all goes on to voidReceipt, as it always does
    // when the user authorises their own void.
    if (pin && !isPinShaped(*pin)) {
      showError(BillingError{kPinShape, {{"authorised_by", kPinShape}}});
      return;
    }
    // Dereferencing `chosen_` relies on confirmAllowed having held: without `self_` there must be
    // a choice.
    const std::string authoriser = self_ ? model_.currentUserId().value_or("") : *chosen_;
    setBusy(true);
    // The callbacks may run after the dialog is deleted; the QPointer is null by then, and they
    // return without touching it.
    QPointer<VoidDialog> self(this);
    model_.loop().spawn<BillingOutcome<bool>>(
        runBillingTask(model_.voidReceipt(receipt_.receiptId, authoriser, reason, pin)),
        [self](BillingOutcome<bool> out) {
          if (!self || !self->isVisible()) return;
          if (out.error) {
            self->showError(out.error);
            self->setBusy(false);
            return;
          }
          // Must come before accept, because the function given to openModal reads it after the
          // dialog closes.
          self->voided = true;
          self->accept();
        },
        [self](const std::string& failure) {
          if (!self || !self->isVisible()) return;
          self->showError(BillingError{"Something went wrong: " + failure, {}});
          self->setBusy(false);
        });
  }

  EngineBillingModel& model_;
  Receipt receipt_;
  bool self_;
  std::optional<std::string> chosen_;
  QLineEdit* reason_;
  AuthoriserField* authoriser_ = nullptr;
};

}  // namespace

void showVoidReceiptDialog(QWidget* context, EngineBillingModel& model, const EffectivePermissions& permissions,
                           const Receipt& receipt, std::function<void(bool)> done) {
  if (!permissions.allows("billing.receipt.void")) {
    if (done) done(false);
    return;
  }
  const bool self = permissions.allows(kAuthorise);
  QPointer<QWidget> alive(context);
  // Someone who authorises their own voids gets no list to choose from, so the model is not asked
  // for one.
  const std::vector<StaffUser> authorisers = self ? std::vector<StaffUser>{} : model.authorisers(kAuthorise);
  // `context` may have been destroyed during the call to the model; it must not become the
  // dialog's parent then.
  if (!alive) {
    if (done) done(false);
    return;
  }
  auto* dialog = new VoidDialog(model, receipt, authorisers, self, context);
  // The dialog is captured as a plain pointer and read here, so it must still exist when this
  // runs.
  openModal(dialog, [dialog, done = std::move(done)] {
    if (done) done(dialog->voided);
  });
}

}  // namespace morvanta::billing
