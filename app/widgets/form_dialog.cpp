#include "widgets/form_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QVariant>

#include <set>
#include <utility>

#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"

namespace morvanta::inline ui {

QLabel* formFieldLabel(const QString& text) {
  QLabel* l = plainLabel(text);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
  return l;
}

namespace {

// A form's named fields and what they held, in the order they were made.
using Entries = std::vector<std::pair<QString, QVariant>>;

struct DraftStore {
  std::string member;  // whose shell is open; empty while none is
  bool locking = false;
  std::map<std::pair<std::string, std::string>, Entries> kept;  // by member and key
};

DraftStore& drafts() {
  static DraftStore store;
  return store;
}

// The fields a person fills in, by their names; Qt's own parts of a field
// (a number box's line) are not fields of the form.
std::vector<QWidget*> namedEntries(QWidget* under) {
  std::vector<QWidget*> out;
  for (QWidget* w : under->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    const auto* box = qobject_cast<const QAbstractButton*>(w);
    if (isEntryField(w) || (box && box->isCheckable())) out.push_back(w);
  }
  return out;
}

QVariant entryOf(QWidget* w) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
  if (auto* text = qobject_cast<QPlainTextEdit*>(w)) return text->toPlainText();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  if (auto* time = qobject_cast<QDateTimeEdit*>(w)) return time->dateTime();
  if (auto* number = qobject_cast<QSpinBox*>(w)) return number->value();
  if (auto* real = qobject_cast<QDoubleSpinBox*>(w)) return real->value();
  if (auto* box = qobject_cast<QAbstractButton*>(w)) return box->isChecked();
  return {};
}

void putEntry(QWidget* w, const QVariant& v) {
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    line->setText(v.toString());
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
    text->setPlainText(v.toString());
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    const int at = combo->findText(v.toString());
    if (at >= 0) {
      combo->setCurrentIndex(at);
      // As the person chose it: a form that follows their choices sees it.
      emit combo->activated(at);
    } else if (combo->isEditable()) {
      combo->setEditText(v.toString());
    }
  } else if (auto* time = qobject_cast<QDateTimeEdit*>(w)) {
    time->setDateTime(v.toDateTime());
  } else if (auto* number = qobject_cast<QSpinBox*>(w)) {
    number->setValue(v.toInt());
  } else if (auto* real = qobject_cast<QDoubleSpinBox*>(w)) {
    real->setValue(v.toDouble());
  } else if (auto* box = qobject_cast<QAbstractButton*>(w)) {
    box->setChecked(v.toBool());
  }
}

}  // namespace

void LockDrafts::openFor(const std::string& userId) { drafts().member = userId; }

void LockDrafts::lock() {
  DraftStore& d = drafts();
  d.locking = true;
  PopupDialog::closeAll();
  d.locking = false;
  d.member.clear();
}

void LockDrafts::leave() {
  DraftStore& d = drafts();
  PopupDialog::closeAll();
  std::erase_if(d.kept, [&](const auto& entry) { return entry.first.first == d.member; });
  d.member.clear();
}

void LockDrafts::forgetAll() { drafts() = DraftStore{}; }

bool LockDrafts::holds(const std::string& key) {
  const DraftStore& d = drafts();
  return !d.member.empty() && d.kept.contains({d.member, key});
}

FormDialog::FormDialog(const QString& title, const QString& area, int width, QWidget* parent)
    : PopupDialog(parent), area_(area), width_(width) {
  setObjectName(area + ".dialog");
  setWindowTitle(title);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("dialog.scroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  content_ = new QWidget;
  content_->setObjectName("dialog.content");
  // The dialog's own page colour shows through.
  scroll->setStyleSheet("QScrollArea#dialog\\.scroll, QWidget#qt_scrollarea_viewport, QWidget#dialog\\.content"
                        " { background: transparent; }");
  content_->setFixedWidth(width);
  scroll->setWidget(content_);
  content_->installEventFilter(this);
  form_ = new QVBoxLayout(content_);
  form_->setContentsMargins(24, 20, 24, 4);
  form_->setSpacing(10);
  // The error line and the buttons stand under the scrolling form, so a
  // form taller than the window never hides them.
  footer_ = new QWidget;
  footer_->setObjectName("dialog.footer");
  footerLayout_ = new QVBoxLayout(footer_);
  footerLayout_->setContentsMargins(24, 6, 24, 16);
  footerLayout_->setSpacing(6);
  outer->addWidget(footer_);
  QLabel* heading = plainLabel(title, "dialog.title");
  setTextStyle(heading, "title");
  heading->setWordWrap(true);
  form_->addWidget(heading);
  errorLine_ = new ErrorLine;
  errorLine_->setObjectName(area + ".error");
}

QWidget* FormDialog::field(const QString& label, QWidget* input, const std::string& errorKey) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(formFieldLabel(label));
  column->addWidget(input);
  if (!errorKey.empty()) column->addWidget(fieldMessage(errorKey, input->objectName() + ".error"));
  return box;
}

QLabel* FormDialog::fieldMessage(const std::string& key, const QString& objectName) {
  QLabel* error = fieldMessageLabel(objectName);
  fieldErrors_[key] = error;
  return error;
}

QWidget* FormDialog::sideBySide(std::vector<QWidget*> fields) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  for (QWidget* f : fields) row->addWidget(f, 1, Qt::AlignTop);
  return box;
}

void FormDialog::finish(const QString& saveLabel, const QString& saveKey, const QString& dismissLabel) {
  if (!errorLine_->parent()) footerLayout_->addWidget(errorLine_);
  errorLine_->setError(std::nullopt);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 6, 0, 0);
  row->addStretch(1);
  dismissLabel_ = dismissLabel;
  cancel_ = button(ButtonKind::text, dismissLabel, area_ + ".cancel");
  save_ = button(ButtonKind::filled, saveLabel, saveKey);
  row->addWidget(cancel_);
  row->addWidget(save_);
  footerLayout_->addLayout(row);
  form_->addStretch(1);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] {
    if (!saving_) save();
  });
  fitToContent();
}

void FormDialog::keepAcrossLock(const std::string& key) {
  draftKey_ = key;
  draftMember_ = drafts().member;
}

void FormDialog::restoreDraft() {
  DraftStore& d = drafts();
  if (draftKey_.empty() || draftMember_.empty() || draftMember_ != d.member) return;
  const auto kept = d.kept.find({draftMember_, draftKey_});
  if (kept == d.kept.end()) return;
  // Each field once, by name: choosing in one may add the next.
  std::set<QString> filled;
  for (const auto& [name, value] : kept->second) {
    if (filled.contains(name)) continue;
    if (auto* w = content_->findChild<QWidget*>(name)) {
      putEntry(w, value);
      filled.insert(name);
    }
  }
  d.kept.erase(kept);
  restored_ = true;
  touched_ = true;
  QLabel* note = formFieldLabel("What you typed before the machine locked is back.");
  note->setObjectName(area_ + ".kept");
  note->setStyleSheet("color: " + hexOf(colour::inkSoft) + ";");
  form_->insertWidget(1, note);
  setSaving(saving_);
}

void FormDialog::done(int result) {
  DraftStore& d = drafts();
  if (result == QDialog::Rejected && d.locking && touched_ && !draftKey_.empty() && !draftMember_.empty()) {
    Entries entries;
    for (QWidget* w : namedEntries(content_)) entries.emplace_back(w->objectName(), entryOf(w));
    d.kept[{draftMember_, draftKey_}] = std::move(entries);
  }
  PopupDialog::done(result);
}

void FormDialog::showEvent(QShowEvent* event) {
  // The theme's style sheet reaches the dialog as it opens: fit once it has.
  if (!fitted_) {
    fitted_ = true;
    restoreDraft();
    ensurePolished();
    content_->ensurePolished();
    for (QWidget* w : content_->findChildren<QWidget*>()) w->ensurePolished();
    fitToContent();
    // Fonts settle once the dialog is on screen; fit again then.
    QTimer::singleShot(0, this, &FormDialog::fitToContent);
  }
  // Qt centres the dialog over its window here; until then it has no place
  // of its own to keep inside the window, and a move would stop the centring.
  PopupDialog::showEvent(event);
  placed_ = true;
}

bool FormDialog::eventFilter(QObject* watched, QEvent* event) {
  // A field that grows with what is typed (a long note) makes the form
  // taller: the dialog grows with it while the window has room, and only
  // then scrolls.
  if (watched == content_ && event->type() == QEvent::LayoutRequest && fitted_ && isVisible() && !refitting_) {
    refitting_ = true;
    QTimer::singleShot(0, this, [this] {
      refitting_ = false;
      fitNow();
    });
  }
  return PopupDialog::eventFilter(watched, event);
}

void FormDialog::fitToContent() {
  fitNow();
  // Rows a dialog on show has just been given are shown on the loop's next
  // turn, and only then count in its height: fit once more then, or the
  // dialog keeps its old height and its buttons scroll out of sight.
  if (isVisible() && !refitting_) {
    refitting_ = true;
    QTimer::singleShot(0, this, [this] {
      refitting_ = false;
      fitNow();
    });
  }
}

void FormDialog::fitNow() {
  if (askBeforeDiscarding_ || !draftKey_.empty()) watchInputs();
  // As tall as the content, scrolling only when the screen is shorter; as
  // wide as asked, or as the window allows.
  auto* scroll = findChild<QScrollArea*>("dialog.scroll");
  const int bar = scroll->verticalScrollBar()->sizeHint().width();
  content_->setFixedWidth(std::max(std::min(width_, widthAvailable() - bar), 200));
  form_->activate();
  const int tall = std::max(content_->sizeHint().height(), form_->hasHeightForWidth()
                                                               ? form_->totalHeightForWidth(content_->width())
                                                               : 0);
  // No taller than the window it stands over, and all of it inside: a dialog
  // that grows on show keeps its buttons in sight.
  footerLayout_->activate();
  const int footer = footer_->sizeHint().height();
  resize(content_->width() + bar, std::min(tall + footer + 2, std::max(heightAvailable(), 200)));
  if (placed_) keepInsideWindow();
}

void FormDialog::watchInputs() {
  constexpr const char* kWatched = "formDialogWatched";
  for (QWidget* w : content_->findChildren<QWidget*>()) {
    if (w->property(kWatched).toBool()) continue;
    w->setProperty(kWatched, true);
    // Only what a person does counts, not what the dialog fills in itself.
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
      connect(line, &QLineEdit::textEdited, this, &FormDialog::touched);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
      connect(text, &QPlainTextEdit::textChanged, this, [this, text] {
        if (text->hasFocus()) touched();
      });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      connect(combo, &QComboBox::activated, this, &FormDialog::touched);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
      if (auto* time = qobject_cast<QDateTimeEdit*>(spin)) {
        connect(time, &QDateTimeEdit::dateTimeChanged, this, [this, time] {
          if (time->hasFocus()) touched();
        });
      } else if (auto* number = qobject_cast<QSpinBox*>(spin)) {
        connect(number, &QSpinBox::valueChanged, this, [this, number] {
          if (number->hasFocus()) touched();
        });
      }
    } else if (auto* box = qobject_cast<QAbstractButton*>(w); box && box->isCheckable()) {
      connect(box, &QAbstractButton::clicked, this, &FormDialog::touched);
    }
  }
}

void FormDialog::touched() {
  touched_ = true;
  if (!warned_) return;
  // Back to work on the form: the next dismiss asks again.
  warned_ = false;
  if (cancel_) cancel_->setText(dismissLabel_);
}

void FormDialog::reject() {
  if (askBeforeDiscarding_ && touched_ && !warned_ && !saving_ && cancel_) {
    warned_ = true;
    errorLine_->setError(QString("What you entered here is not saved. Press \u201CDiscard\u201D to throw it away, "
                                 "or save it."));
    cancel_->setText("Discard");
    if (isVisible()) fitToContent();
    return;
  }
  PopupDialog::reject();
}

void FormDialog::showMessages(const std::optional<std::string>& line,
                              const std::function<std::optional<std::string>(const std::string&)>& fieldMessage) {
  bool changed = line.has_value() != !errorLine_->isHidden();
  errorLine_->setError(line ? std::optional(qs(*line)) : std::nullopt);
  for (auto& [key, label] : fieldErrors_) {
    const std::optional<std::string> message = fieldMessage(key);
    changed = changed || message.has_value() == label->isHidden();
    label->setText(message ? qs(*message) : QString());
    label->setVisible(message.has_value());
  }
  if (changed && isVisible()) fitToContent();
}

void FormDialog::setSaving(bool saving) {
  saving_ = saving;
  if (cancel_) cancel_->setEnabled(!saving || dismissWhileSaving_);
  if (save_) save_->setEnabled((!saving || saveWhileSaving_) && mayConfirm());
}

}  // namespace morvanta::ui
