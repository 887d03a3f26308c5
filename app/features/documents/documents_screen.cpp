/*
 * Shows the document library as two panels, what waits to be read and the rest, and lets the user
 * open a document and then confirm it as read. The model's change signal leads to reload(), which
 * reads the entries and calls redraw() only when they differ from those on show. redraw() rebuilds
 * the page from entries_ and opened_, so a method that changes either has to cause a redraw.
 * Button presses are put off until the press is over, because they can end in such a rebuild.
 */
#include "features/documents/documents_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/documents/documents_rules.h"
#include "features/documents/engine_documents_model.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/record_line.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline documents {
DocumentsScreen::DocumentsScreen(EngineShellModel& shell, EngineDocumentsModel& model, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model) {
  setObjectName("documents.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  reloadOn(&model_, &EngineDocumentsModel::changed, this, &DocumentsScreen::reload);
  redraw();
  // The page is drawn without entries first, and the title and the first read follow on a later
  // timer turn.
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Documents"));
    reload();
  });
}

std::function<void()> DocumentsScreen::startLoad() {
  // Each load takes a new number and the closure compares it before showing: once load 5 has
  // started, the result of load 4 is dropped and cannot replace newer entries.
  const unsigned mine = ++generation_;
  std::vector<LibraryEntry> entries;
  const bool read = guardedReload(this, [&] {
    entries = model_.entries();
  });
  // A failed read gives an empty function, which reload() tests before calling, so the page keeps
  // what it showed.
  if (!read) return {};
  QPointer<DocumentsScreen> self(this);
  return [self, mine, entries = std::move(entries)]() mutable {
    if (!self || mine != self->generation_) return;
    // A reload after every change the engine reports: what is on show
    // already stays as it is.
    if (self->drawn_ && entries == self->entries_) return;
    self->entries_ = std::move(entries);
    self->redraw();
  };
}

void DocumentsScreen::reload() {
  guardedReload(this, [&] {
    if (std::function<void()> show = startLoad()) show();
  });
}

void DocumentsScreen::open(const std::string& documentId) {
  QPointer<DocumentsScreen> self(this);
  EngineDocumentsModel* model = &model_;
  try {
    const auto out = runDocuments([&] { model->open(documentId); });
    // The screen may be gone when the call returns, so no member is touched before this check. The
    // model pointer was taken beforehand for the same reason.
    if (!self) return;
    if (out.error) {
      Snackbar::show(this, qs(out.error->message));
      return;
    }
  } catch (const std::exception& e) {
    // A copy that cannot be written or a desktop that opens nothing: no
    // message, and the document is not counted as opened.
    qWarning("morvanta: a document could not be opened: %s", e.what());
    return;
  }
  opened_.insert(documentId);
  redraw();
}

void DocumentsScreen::markRead(const std::string& documentId) {
  QPointer<DocumentsScreen> self(this);
  EngineDocumentsModel* model = &model_;
  const auto out = guardedNow(this, [&] { return runDocuments([&] { model->markRead(documentId); }); });
  // Stops when the screen has gone or the guarded call gave no result; a refusal by the model does
  // have a result and is shown below.
  if (!self || !out) return;
  Snackbar::show(this, out->error ? qs(out->error->message) : QString(kMarked));
  // Runs after a refusal too, so that the page matches what the model holds.
  reload();
}

QWidget* DocumentsScreen::line(const LibraryEntry& e) {
  const LibraryVersion& v = e.version;
  const auto [row, texts, trailing] = recordLine(qs("documents.entry." + v.documentId));
  texts->addWidget(wrappedText(qs(v.title), "documents.entry.title", "font-weight: 700;"));
  texts->addWidget(wrappedText(qs(documentDetails(v)), "documents.entry.details", "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
  if (v.summary && !v.summary->empty()) {
    texts->addWidget(wrappedText(qs(*v.summary), "documents.entry.summary", "color: " + hexOf(colour::inkSoft) + ";"));
  }
  if (e.readAt) {
    // The first ten characters of the timestamp are its date, as long as it starts with year,
    // month and day. A read document shows this pill even when it had to be read.
    trailing->addWidget(new Pill(qs("Read " + formatDateOnly(e.readAt->substr(0, 10))), status::green));
  } else if (e.mustRead) {
    trailing->addWidget(new Pill("To read", status::amber));
  }
  const std::string id = v.documentId;
  if (!e.fileHere) {
    auto* away = new Pill("Not on this machine yet", status::slate);
    away->setObjectName("documents.away");
    away->setToolTip("It arrives with the next sync.");
    trailing->addWidget(away);
  } else {
    QPushButton* openButton =
        button(ButtonKind::outlined, "Open", qs("documents.open." + id), Icon::text(QString::fromUtf8("\u2197")));
    connect(openButton, &QPushButton::clicked, this, [this, id] {
      QPointer<DocumentsScreen> self(this);
      // The row is rebuilt once it opened: the call runs after the press.
      QTimer::singleShot(0, this, [self, id] {
        if (self) self->open(id);
      });
    });
    trailing->addWidget(openButton);
  }
  if (waitsToBeRead(e)) {
    QPushButton* read = button(ButtonKind::filled, "I have read it", qs("documents.read." + id));
    const bool opened = opened_.count(id) > 0;
    read->setEnabled(opened);
    read->setToolTip(opened ? QString() : QString("Open it first"));
    connect(read, &QPushButton::clicked, this, [this, id] {
      QPointer<DocumentsScreen> self(this);
      // Put off as for Open: markRead() reloads, which can delete the row and this button with it.
      QTimer::singleShot(0, this, [self, id] {
        if (self) self->markRead(id);
      });
    });
    trailing->addWidget(read);
  }
  return row;
}

void DocumentsScreen::redraw() {
  if (!column_) return;
  drawn_ = true;
  // Taken before the rows are cleared and restored once the new ones are in, so that a redraw does
  // not move the reader.
  const KeptPlace place(page_);
  clearLayout(column_);
  column_->addWidget(new ScreenHeader("Documents",
                                      "The hospital's policies, SOPs, minutes, circulars, licences and certificates. "
                                      "Open one to read it, then say you have read it."));
  std::vector<QWidget*> toRead, rest;
  // Each entry becomes one row in one of the two lists, and both keep the model's order.
  for (const LibraryEntry& e : entries_) (waitsToBeRead(e) ? toRead : rest).push_back(line(e));
  const bool first = !toRead.empty();
  if (first) {
    auto* panel = new Panel(QString("For you to read (%1)").arg(toRead.size()), stackedLines(toRead), nullptr,
                            Icon::text(QString::fromUtf8("\u2709")));
    panel->setObjectName("documents.toRead");
    column_->addWidget(panel);
  }
  // Tests the entries and not the second list, which is also empty when every document still waits
  // to be read.
  if (entries_.empty()) {
    rest.push_back(wrappedText("No document is in the library yet.", "documents.none", "color: " + hexOf(colour::muted) + ";"));
  }
  auto* panel = new Panel(first ? "Everything else" : "Documents", stackedLines(rest), nullptr, Icon::of(Mark::document));
  panel->setObjectName("documents.rest");
  column_->addWidget(panel);
  column_->addStretch(1);
  place.restore();
}

}  // namespace morvanta::documents
