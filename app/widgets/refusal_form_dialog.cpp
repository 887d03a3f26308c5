/*
 * Takes a send's outcome to its end: success closes the dialog, a refusal is kept in error_, from
 * which the field messages and the general line are both read.
 */
#include "widgets/refusal_form_dialog.h"

namespace morvanta::inline ui {

RefusalFormDialog::RefusalFormDialog(const QString& title, const QString& area, int width, OnReceipt onReceipt,
                                     QWidget* parent)
    : FormDialog(title, area, width, parent), onReceipt_(std::move(onReceipt)) {}

void RefusalFormDialog::finishSending(const QString& saveLabel, const QString& saveKey) {
  finish(saveLabel, saveKey, "Back");
  // At the kiosk a second send would hide the first code: the press is
  // ignored rather than the button greyed.
  keepSaveWhileSaving();
}

void RefusalFormDialog::settled(const std::optional<FieldRefusalOutcome<bool>>& outcome,
                                const std::optional<std::string>& receipt) {
  if (!isVisible()) return;
  setSaving(false);
  // Without an outcome the form and error_ stay as they were; only the saving state has ended.
  if (!outcome) return;
  if (outcome->value) {
    // The callback may delete this dialog, so the guard is tested before a member is touched
    // again.
    QPointer<RefusalFormDialog> self(this);
    if (receipt && onReceipt_) onReceipt_(*receipt);
    if (!self) return;
    // Set before accept(), so whoever reacts to the closing already reads done() as true.
    done_ = true;
    accept();
    return;
  }
  error_ = outcome->error;
  showError();
}

void RefusalFormDialog::showError() {
  showMessages(error_ ? error_->general() : std::nullopt, [this](const std::string& key) -> std::optional<std::string> {
    if (!error_) return std::nullopt;
    return error_->field(key);
  });
}

}  // namespace morvanta::ui
