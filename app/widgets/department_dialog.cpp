/*
 * Builds the block of fields for a referral to an outside provider and puts a department's refusal
 * on the form. The pick is written straight into the caller's `chosen`, while cost, date and
 * reference are handed back as line edits for the caller to read.
 */
#include "widgets/department_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "support/plain_widgets.h"

namespace morvanta::inline ui {

DepartmentDialog::ReferralInputs DepartmentDialog::addReferralFields(const QString& area,
                                                                     const std::vector<ExternalProvider>& providers,
                                                                     const QString& providerLabel,
                                                                     const QString& dateLabel, const QString& note,
                                                                     std::optional<std::string>& chosen) {
  QVBoxLayout* f = form();
  // The combo box signals `activated` only when the user picks, so the entry shown at first has to
  // be stored here. With no providers `chosen` keeps what it held.
  if (!providers.empty()) chosen = providers.front().providerId;
  auto* provider = new QComboBox;
  provider->setObjectName(area + ".provider");
  for (const ExternalProvider& p : providers) provider->addItem(qs(p.name), qs(p.providerId));
  provider->setCurrentIndex(0);
  // The handler writes through a reference, so `chosen` has to live as long as the combo box can
  // signal.
  connect(provider, &QComboBox::activated, this,
          [&chosen, provider](int index) { chosen = provider->itemData(index).toString().toStdString(); });
  f->addWidget(field(providerLabel, provider));
  ReferralInputs in{new QLineEdit, new QLineEdit, new QLineEdit};
  in.cost->setObjectName(area + ".cost");
  in.cost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  in.expected->setObjectName(area + ".expected");
  in.expected->setPlaceholderText("YYYY-MM-DD");
  f->addWidget(
      sideBySide({field("What they charge (\u20A6)", in.cost, "cost"), field(dateLabel, in.expected, "expected_on")}));
  in.reference->setObjectName(area + ".reference");
  f->addWidget(field("Their reference (optional)", in.reference));
  QLabel* under = formFieldLabel(note);
  under->setObjectName(area + ".note");
  under->setWordWrap(true);
  f->addWidget(under);
  return in;
}

// Without an error, the general line and every key asked for get no sentence.
void DepartmentDialog::showError(const std::optional<DepartmentError>& error) {
  showMessages(error ? error->general() : std::nullopt,
               [&](const std::string& key) { return error ? error->sentenceUnder(key) : std::nullopt; });
}

}  // namespace morvanta::ui
