/*
 * Gives billing pages their common frame: a stack with a scrolling page at the bottom and
 * drill-downs above it, a permission gate, and a reload tied to visibility. The column keeps a
 * fixed order: back link at 0, header at 1, banner at 2, the optional stay widget at 3, then the
 * body parts and a stretch. draw() fills it, and redrawPart(), addPart() and redrawBanner() change
 * single slots by the same positions.
 */
#include "features/billing/billing_page.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "features/billing/billing_components.h"
#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/page_parts.h"
#include "widgets/staleness_banner.h"
#include "theming/theme.h"

namespace morvanta::inline billing {

QLabel* mutedText(const QString& text, const char* key) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  return l;
}

BillingPageBase::BillingPageBase(EngineShellModel& shell, EngineBillingModel& model, Gate gate, std::string section,
                         std::function<void()> back, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), back_(std::move(back)), gate_(std::move(gate)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new DrillStack;
  outer->addWidget(stack_);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(pageLayout);
  backLink_ = backToBilling(back_);
  // The billing home is the page the others go back to: it has no link.
  if (!back_) backLink_->hide();
  column_->addWidget(backLink_, 0, Qt::AlignLeft);
  column_->addStretch(1);
  stack_->setPage(page_);
  // The title is set on the next turn of the event loop, and not at all if the page has been
  // destroyed by then.
  QTimer::singleShot(0, this, [this, section = std::move(section)] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, section));
  });
}

// One granted key is enough. An empty list allows nobody.
bool BillingPageBase::allowed() const {
  const EffectivePermissions permissions = model_.host().permissions();
  for (const std::string& key : gate_.anyOf) {
    if (permissions.allows(key)) return true;
  }
  return false;
}

void BillingPageBase::setBackLabel(const QString& text) { backLink_->setText("\u2190 " + text); }

void BillingPageBase::startReload() {
  // Counted before the reload runs, so one that throws counts too.
  ++reloads_;
  // Whatever a reload throws ends here, never in the toolkit.
  guardedNow(this, [this] { reload(); });
}

void BillingPageBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Subscribed only while shown; the check keeps a repeated show event from subscribing twice.
  if (!listening_) listening_ = reloadOn(&model_, &EngineBillingModel::changed, this, &BillingPageBase::startReload);
}

void BillingPageBase::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  disconnect(listening_);
  // Emptied so that the next show subscribes again.
  listening_ = {};
}

// This widget survives redraws: draw() only moves it, while header, banner and body are replaced.
void BillingPageBase::setStay(QWidget* stay) {
  stay_ = stay;
  column_->insertWidget(1, stay);
}

void BillingPageBase::setSlot(QWidget*& slot, QWidget* next, int at) { replaceSlot(column_, slot, next, at); }

// Takes ownership of the header and body; when the gate refuses, they are deleted here because no
// layout took them.
void BillingPageBase::draw(QWidget* header, std::vector<QWidget*> body, bool escalate) {
  const bool open = gatePage(stack_, page_, refused_, allowed(), [this] {
    auto* refused = new PermissionRefused(gate_.refusedKey, model_.host().permissions(), gate_.refusedAction);
    refused->setObjectName("billing.refused");
    return refused;
  });
  if (!open) {
    delete header;
    for (QWidget* w : body) delete w;
    return;
  }
  const KeptPlace place(page_);
  setSlot(header_, header, 1);
  setSlot(banner_, new StalenessBanner(model_.host().staleness(), escalate), 2);
  if (stay_) {
    column_->removeWidget(stay_);
    column_->insertWidget(3, stay_);
  }
  for (QWidget*& old : body_) setSlot(old, nullptr, 0);
  body_.clear();
  // Two body parts land at 4 and 5 with a stay widget, at 3 and 4 without.
  int at = stay_ ? 4 : 3;
  for (QWidget* w : body) {
    QWidget* slot = nullptr;
    setSlot(slot, w, at++);
    body_.push_back(slot);
  }
  place.restore();
}

void BillingPageBase::redrawBanner(bool escalate) {
  if (banner_) setSlot(banner_, new StalenessBanner(model_.host().staleness(), escalate), 2);
}

void BillingPageBase::redrawPart(std::size_t part, QWidget* next) {
  // Nothing is drawn at that index, so the widget handed over is deleted instead of leaking.
  if (part >= body_.size()) {
    delete next;
    return;
  }
  const KeptPlace place(page_);
  setSlot(body_[part], next, static_cast<int>(part) + (stay_ ? 4 : 3));
  place.restore();
}

void BillingPageBase::addPart(QWidget* part) {
  const KeptPlace place(page_);
  QWidget* slot = nullptr;
  setSlot(slot, part, static_cast<int>(body_.size()) + (stay_ ? 4 : 3));
  body_.push_back(slot);
  place.restore();
}

// A refusal shows its sentence in a snackbar and pushes nothing; when the guarded call gives no
// outcome, the page simply stays as it is.
void BillingPageBase::drill(const std::function<DrillDown()>& read) {
  std::optional<BillingOutcome<DrillDown>> out = guardedNow(this, [&] { return runBilling(read); });
  if (!out) return;
  if (out->error) {
    Snackbar::show(this, qs(out->error->message));
    return;
  }
  stack_->push(*out->value);
}

}  // namespace morvanta::billing
