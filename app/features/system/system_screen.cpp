#include "features/system/system_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "bootstrap/engine_shell_model.h"
#include "host/engine_host.h"
#include "shell/shell_state.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"

namespace morvanta {

namespace {

// The staleness as the banner over the screen says it.
QWidget* stalenessBanner(const std::optional<Staleness>& staleness) {
  const StalenessPresentation p = presentStaleness(staleness);
  auto* banner = new QFrame;
  banner->setObjectName("system.staleness");
  const QColor colour = qColour(p.colour);
  banner->setStyleSheet(QString("QFrame#system\\.staleness { background: rgba(%1, %2, %3, 0.10); border: 1px solid "
                                "rgba(%1, %2, %3, 0.35); border-radius: 10px; }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue()));
  auto* row = new QHBoxLayout(banner);
  row->setContentsMargins(14, 10, 14, 10);
  QLabel* label = plainLabel(qs(p.label), "system.stalenessLabel");
  label->setStyleSheet(QString("color: %1; font-weight: 700;").arg(hexOf(p.colour)));
  QLabel* detail = plainLabel(qs(p.detail), "system.stalenessDetail");
  detail->setWordWrap(true);
  row->addWidget(label);
  row->addWidget(detail, 1);
  return banner;
}

}  // namespace

SystemScreen::SystemScreen(EngineShellModel& model, Run run, std::function<Task<void>()> syncNow, QWidget* parent)
    : QWidget(parent), host_(model.host()), run_(std::move(run)), syncNow_(std::move(syncNow)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setObjectName("page");
  scroll->setWidget(content);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(24, 24, 24, 24);
  column_->setSpacing(14);

  connect(&model, &EngineShellModel::changed, this, &SystemScreen::refresh);
  refresh();
}

void SystemScreen::refresh() {
  clearLayout(column_);
  lines_.clear();
  if (!host_.snapshot()) {
    auto* progress = new QProgressBar;
    progress->setObjectName("system.loading");
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    column_->addStretch(1);
    column_->addWidget(progress, 0, Qt::AlignCenter);
    column_->addStretch(1);
    return;
  }

  auto* heading = new QHBoxLayout;
  QLabel* badge = plainLabel("\u2714");
  badge->setStyleSheet(QString("color: %1; font-size: 22px;").arg(hexOf(status::green)));
  QLabel* title = plainLabel("System / Devices", "system.title");
  setTextStyle(title, "headline");
  heading->addWidget(badge);
  heading->addWidget(title);
  heading->addStretch(1);
  column_->addLayout(heading);
  QLabel* under = plainLabel("This device as the platform granted it, and how it is reaching the rest of the facility.");
  setTextStyle(under, "small");
  under->setWordWrap(true);
  column_->addWidget(under);

  column_->addWidget(stalenessBanner(syncStateOf(host_).staleness));

  lines_ = systemLines(systemStateOf(host_));
  auto* card = new QFrame;
  card->setObjectName("system.card");
  card->setProperty("card", true);
  auto* grid = new QGridLayout(card);
  grid->setContentsMargins(20, 16, 20, 16);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, 120);
  grid->setColumnStretch(1, 1);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    QLabel* label = plainLabel(qs(lines_[i].label), "system.lineLabel");
    label->setStyleSheet("color: #475569; border: none;");
    label->setFixedWidth(120);
    QLabel* value = plainLabel(qs(lines_[i].value), "system.lineValue");
    setTextStyle(value, "mono");
    value->setStyleSheet("border: none; font-size: 12px;");
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, static_cast<int>(i), 0, Qt::AlignTop);
    grid->addWidget(value, static_cast<int>(i), 1);
  }
  column_->addWidget(card);

  if (const std::optional<std::string>& message = host_.snapshot()->message) {
    QLabel* text = plainLabel(qs(*message), "system.message");
    text->setWordWrap(true);
    text->setStyleSheet(QString("color: %1;").arg(hexOf(status::amber)));
    column_->addWidget(text);
  }
  if (const std::optional<std::string>& error = host_.lastError()) {
    QLabel* text = plainLabel(qs(*error), "system.error");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QString("color: %1;").arg(hexOf(status::red)));
    column_->addWidget(text);
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  for (const SystemButton& b : systemButtons(host_.downloadedInstaller().has_value())) {
    auto* button = new QPushButton(qs(b.label));
    button->setObjectName(QString("system.button.%1").arg(static_cast<int>(b.action)));
    button->setProperty("action", static_cast<int>(b.action));
    if (b.emphasised) {
      button->setStyleSheet(QString("QPushButton { background: %1; color: #FFFFFF; border: none; font-weight: 600; }")
                                .arg(hexOf(host_.branding().primaryColour)));
    }
    const SystemAction action = b.action;
    connect(button, &QPushButton::clicked, this, [this, action] { act(action); });
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  column_->addLayout(buttons);
  column_->addStretch(1);
}

QPushButton* SystemScreen::button(SystemAction action) const {
  for (QPushButton* b : findChildren<QPushButton*>()) {
    if (b->property("action").isValid() && b->property("action").toInt() == static_cast<int>(action)) {
      return b;
    }
  }
  return nullptr;
}

bool SystemScreen::loading() const { return findChild<QProgressBar*>("system.loading") != nullptr; }

void SystemScreen::act(SystemAction action) {
  if (!run_) return;
  switch (action) {
    case SystemAction::refresh:
      run_(host_.poll());
      return;
    case SystemAction::renew:
      run_(host_.renew());
      return;
    case SystemAction::syncNow:
      if (syncNow_) run_(syncNow_());
      return;
    case SystemAction::testEvent:
      host_.writeTestEvent();
      return;
    case SystemAction::checkUpdates:
      run_(host_.checkForUpdate(true));
      return;
    case SystemAction::install:
      run_(host_.installUpdate());
      return;
  }
}

}  // namespace morvanta
