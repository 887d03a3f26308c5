/*
 * Shows a prepared document on screen and sends it to a printer on request. Page documents are
 * drawn op by op at a scale fitted to a set width; ESC/POS ones appear as monospaced text. The
 * dialog begins preparing once it is built, and preparing and printing both run as tasks on the
 * model's loop. Their callbacks may come after the dialog has closed, so they first check a
 * guarded pointer and closed_. They then store the outcome in the dialog's fields and call
 * refresh(), which works out everything visible from those fields.
 */
#include "features/printing/print_preview.h"

#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/errors.h"
#include "engine_link/engine_loop.h"
#include "main/print_fonts.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"

namespace morvanta::inline printing {
namespace {

// The width in pixels that a page is scaled towards, within the limits set in pageScale().
constexpr double kFitWidth = 520;

// Drops the top byte and sets it to full, so 0x00112233 becomes 0xFF112233 and page colours are
// painted opaque.
QColor rgb(std::uint32_t colour) { return QColor::fromRgb(0xFF000000u | (colour & 0xFFFFFFu)); }

// The family the font file declares, when it could be read and loaded.
QString loadedFamily(const std::optional<Bytes>& bytes) {
  if (!bytes || bytes->empty()) return {};
  const QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
  const int id = QFontDatabase::addApplicationFontFromData(data);
  // Qt answers -1 for data it cannot load as a font. The empty string returned here tells
  // previewFaces() to keep its default name.
  if (id < 0) return {};
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.first();
}

// Starts with the default family names; a face is replaced only when its font file loads.
struct PreviewFaces {
  QString body = kBodyFamily;
  QString heading = kHeadingFamily;
  QString mono = kMonoFamily;
};

const PreviewFaces& previewFaces() {
  // A function-local static, so the fonts are registered once, at the first call, and not at every
  // paint. Qt's font database needs the application object, so that first call must come after it
  // exists.
  static const PreviewFaces faces = [] {
    PreviewFaces out;
    const PrintFonts& fonts = printFonts();
    if (QString f = loadedFamily(fonts.body); !f.isEmpty()) out.body = f;
    if (QString f = loadedFamily(fonts.heading); !f.isEmpty()) out.heading = f;
    if (QString f = loadedFamily(fonts.monospace); !f.isEmpty()) out.mono = f;
    return out;
  }();
  return faces;
}

}  // namespace

// Written as a negated comparison so that NaN, as well as zero and negative widths, gives 1. A 650
// wide page gets 520 / 650 = 0.8. A 200 wide one would get 2.6 and is held at 1.6, so narrow paper
// is not blown up to the full width.
double pageScale(double pageWidth) {
  if (!(pageWidth > 0)) return 1;
  return std::clamp(kFitWidth / pageWidth, 0.2, 1.6);
}

// Keeps hairlines visible on small pages: at scale 0.2 the width would be 0.12 and is raised to
// 0.4, while at 0.8 it is 0.48.
double lineWidthAt(double scale) { return std::clamp(0.6 * scale, 0.4, 4.0); }

QString previewFamily(PrintFontFamily family) {
  const PreviewFaces& faces = previewFaces();
  switch (family) {
    case PrintFontFamily::Heading:
      return faces.heading;
    case PrintFontFamily::Mono:
      return faces.mono;
    // Body leaves the switch and shares the final return, which also serves as the fallback for a
    // value outside the enum.
    case PrintFontFamily::Body:
      break;
  }
  return faces.body;
}

void PagePainter::paint(QPainter& painter, const PrintPage& page, double scale) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Used to turn pixel sizes into points. 96 stands in when the painter has no device.
  const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
  for (const PrintOp& op : page.ops) {
    if (const auto* rect = std::get_if<PrintRectOp>(&op)) {
      painter.fillRect(QRectF(rect->x * scale, rect->y * scale, rect->width * scale, rect->height * scale),
                       rgb(rect->colour));
    } else if (const auto* line = std::get_if<PrintLineOp>(&op)) {
      painter.setPen(QPen(rgb(line->colour), lineWidthAt(scale)));
      painter.drawLine(QPointF(line->x1 * scale, line->y1 * scale), QPointF(line->x2 * scale, line->y2 * scale));
    } else if (const auto* text = std::get_if<PrintTextOp>(&op)) {
      QFont font(previewFamily(text->style.family));
      // A size in pixels that need not be whole.
      font.setPointSizeF(std::max(0.1, text->style.size * scale * 72.0 / dpi));
      font.setWeight(text->style.bold ? QFont::Bold : QFont::Normal);
      font.setHintingPreference(QFont::PreferNoHinting);
      font.setKerning(true);
      // The move and the turn below must not leak into the ops that follow, so the painter's state
      // is saved and restored around each text.
      painter.save();
      painter.setFont(font);
      painter.setPen(rgb(text->style.colour));
      // Moves the origin to the text's own point before turning, so the text turns about that
      // point and not about the page corner. Drawing at (0, 0) puts the left end of the baseline
      // there.
      painter.translate(text->x * scale, text->y * scale);
      // Counter-clockwise on the page; the screen's y axis points down.
      if (text->rotation != 0) painter.rotate(-text->rotation * 180.0 / std::numbers::pi);
      painter.setLayoutDirection(Qt::LeftToRight);
      painter.drawText(QPointF(0, 0), QString::fromStdString(text->text));
      painter.restore();
    } else if (const auto* image = std::get_if<PrintImageOp>(&op)) {
      painter.fillRect(QRectF(image->x * scale, image->y * scale, image->width * scale, image->height * scale),
                       qColour(colour::rule));
    }
  }
}

PagePreview::PagePreview(PrintPage page, QWidget* parent) : QWidget(parent) {
  setObjectName("print.page");
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(4);
  shadow->setOffset(0, 1);
  shadow->setColor(qColour(colour::shadow));
  setGraphicsEffect(shadow);
  setPage(std::move(page));
}

void PagePreview::setPage(PrintPage page) {
  // The page is stored first, then the scale taken from its width, then the size, because
  // sizeHint() reads both fields.
  page_ = std::move(page);
  scale_ = pageScale(page_.width);
  setFixedSize(sizeHint());
  updateGeometry();
  update();
}

QSize PagePreview::sizeHint() const {
  // Rounded up so the last fraction of a pixel is not cut off: at scale 0.8 a height of 901 is
  // 720.8 and becomes 721.
  return QSize(static_cast<int>(std::ceil(page_.width * scale_)), static_cast<int>(std::ceil(page_.height * scale_)));
}

void PagePreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The sheet goes down first; the page's ops are then painted over it.
  painter.fillRect(rect(), Qt::white);
  PagePainter::paint(painter, page_, scale_);
}

DocumentPreview::DocumentPreview(const PreparedDocument& document, QWidget* parent) : QWidget(parent) {
  setObjectName("print.preview");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (document.rendered.engine == TemplateEngine::EscPos) {
    auto* text = new QTextEdit;
    text->setObjectName("print.preview.text");
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapping would break the columns of the printed layout, so long lines scroll sideways
    // instead.
    text->setLineWrapMode(QTextEdit::NoWrap);
    QFont mono(previewFamily(PrintFontFamily::Mono));
    mono.setPixelSize(12);
    mono.setHintingPreference(QFont::PreferNoHinting);
    text->setFont(mono);
    // The theme's sheet names the body face for every widget: this one is mono.
    text->setStyleSheet(QString("QTextEdit { font-family: \"%1\"; font-size: 12px; }").arg(mono.family()));
    text->setPlainText(QString::fromStdString(document.previewText()));
    // The line height is a block format, so it is merged after the text is set, over a selection
    // of the whole document. Setting plain text later would replace these blocks. 135 means 1.35
    // times the normal line.
    QTextCursor cursor(text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(135, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(spacing);
    column->addWidget(text);
    return;
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName("print.preview.pages");
  // Lets the inner widget grow to the viewport, which gives the layout room to centre the pages.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* pages = new QWidget;
  pages->setObjectName("print.preview.sheets");
  auto* list = new QVBoxLayout(pages);
  list->setContentsMargins(8, 8, 8, 8);
  list->setSpacing(12);
  for (const PrintPage& page : document.rendered.pages) list->addWidget(new PagePreview(page), 0, Qt::AlignHCenter);
  // Takes up the spare height, so a short document stays at the top.
  list->addStretch(1);
  scroll->setWidget(pages);
  column->addWidget(scroll);
}

QString unrecordedPrintText(const std::string& cause) {
  // The full stop is added here, so the cause should come without one: "disk full" ends as
  // "recorded: disk full."
  return qs("Printed, but the print could not be recorded: " + cause + ".");
}

PrintPreviewDialog::PrintPreviewDialog(PrintingModel& model, PrepareStep prepare, std::optional<QString> subtitle,
                                       QWidget* parent)
    : PopupDialog(parent), model_(model), prepare_(std::move(prepare)) {
  setObjectName("print.dialog");
  setWindowTitle("Print");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(8);
  title_ = plainLabel("Print", "print.title");
  setTextStyle(title_, "title");
  column->addWidget(title_);
  if (subtitle) {
    QLabel* under = plainLabel(*subtitle, "print.subtitle");
    under->setWordWrap(true);
    under->setStyleSheet(QString("color: %1; font-size: 12.5px;").arg(hexOf(status::slate)));
    column->addWidget(under);
  }
  errorLine_ = new ErrorLine;
  errorLine_->setObjectName("print.error");
  column->addWidget(errorLine_);
  sentLine_ = plainLabel({}, "print.sent");
  sentLine_->setWordWrap(true);
  sentLine_->setStyleSheet(QString("color: %1;").arg(hexOf(blendTowardBlack(status::green, 0.3))));
  sentLine_->hide();
  column->addWidget(sentLine_);
  auto* body = new QWidget;
  body->setObjectName("print.body");
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body, 1);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* close = button(ButtonKind::text, "Close", "print.close");
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  actions->addWidget(close);
  print_ = button(ButtonKind::filled, "Print", "print.print", Icon::of(Mark::printer));
  connect(print_, &QPushButton::clicked, this, &PrintPreviewDialog::print);
  actions->addWidget(print_);
  column->addLayout(actions);
  resize(720 + 40, 520 + 32);
  // Must come after the widgets above are made, since refresh() writes to the title, both message
  // lines, the Print button and the body.
  refresh();
  start();
}

// Both accept() and reject() pass through here. The flag is set before the base class runs, so a
// task that finishes while the closed dialog still exists leaves it alone.
void PrintPreviewDialog::done(int result) {
  closed_ = true;
  PopupDialog::done(result);
}

void PrintPreviewDialog::start() {
  QPointer<PrintPreviewDialog> alive(this);
  // The step runs at a later turn of the loop; by then the dialog, and the
  // screen whose parts the step reads through, may have gone.
  PrepareStep step = [alive, prepare = prepare_]() -> Task<PreparedDocument> {
    // Stops the step before it touches anything of the closed screen. Nobody sees this error,
    // because the callback below returns at once when the dialog is gone.
    if (!alive) throw StateError("the print preview closed before its document was prepared");
    return prepare();
  };
  model_.loop().spawn<PrintingResult<PreparedDocument>>(
      runPrinting<PreparedDocument>(std::move(step)), [alive](PrintingResult<PreparedDocument> outcome) {
        if (!alive || alive->closed_) return;
        alive->prepared_ = std::move(outcome.value);
        alive->error_ = std::move(outcome.error);
        alive->busy_ = false;
        alive->refresh();
      });
}

void PrintPreviewDialog::print() {
  // Covers a second click while a print is running as well as a click before there is anything to
  // print.
  if (!prepared_ || busy_) return;
  busy_ = true;
  error_.reset();
  refresh();
  QPointer<PrintPreviewDialog> alive(this);
  // The window outlives the dialog: it hears of a print that was not recorded.
  QPointer<QWidget> window(parentWidget() ? parentWidget()->window() : nullptr);
  PrintingModel* model = &model_;
  // The task works on its own copy, so it does not depend on the dialog living on, and prepared_
  // stays in place for another try if the print fails. The model is held by plain pointer and must
  // outlive the task.
  PreparedDocument document = *prepared_;
  model_.loop().spawn<PrintingResult<PrintOutcome>>(
      runPrinting<PrintOutcome>([model, document] { return model->printDocument(document); }),
      [alive, window](PrintingResult<PrintOutcome> outcome) {
        if (!alive || alive->closed_) return;
        alive->busy_ = false;
        alive->error_ = std::move(outcome.error);
        if (outcome.value) alive->sent_ = "Sent to " + outcome.value->printer.label() + ".";
        // Refreshed before the error check, so a failed print leaves the dialog open with its
        // message and the Print button enabled again.
        alive->refresh();
        if (alive->error_) return;
        // Set before accept(), because closing emits finished and the handler in
        // showPrintPreview() reads printed() at that moment.
        alive->printed_ = true;
        const std::optional<std::string> unrecorded = outcome.value ? outcome.value->recordFailure : std::nullopt;
        alive->recorded_ = !unrecorded;
        alive->accept();
        // Comes after accept() and uses only local copies, not the dialog, which may be on its way
        // out by then.
        if (unrecorded && window) Snackbar::show(window, unrecordedPrintText(*unrecorded));
      });
}

void PrintPreviewDialog::refresh() {
  QString title = "Print";
  if (prepared_) {
    // The model's title wins, then the rendered one; with both empty the heading stays "Print".
    const std::string& named = prepared_->model.title.empty() ? prepared_->rendered.title : prepared_->model.title;
    if (!named.empty()) title = qs(named);
  }
  title_->setText(title);
  errorLine_->setError(error_ ? std::optional<QString>(qs(error_->message)) : std::nullopt);
  sentLine_->setText(sent_ ? qs(*sent_) : QString());
  sentLine_->setVisible(sent_.has_value());
  print_->setEnabled(prepared_.has_value() && !busy_);

  // The body changes only between nothing prepared and prepared.
  const char* wanted = prepared_ ? "print.document" : busy_ ? "print.busy" : "print.nothing";
  if (shown_ && shown_->objectName() == wanted) return;
  if (shown_) {
    body_->removeWidget(shown_);
    // Deleted at a later turn of the loop, so any event the old widget is still handling can
    // finish.
    shown_->deleteLater();
  }
  if (prepared_) {
    shown_ = new DocumentPreview(*prepared_);
  } else if (busy_) {
    auto* progress = new QProgressBar;
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as the step reports no
    // progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    shown_ = new QWidget;
    auto* centre = new QVBoxLayout(shown_);
    centre->addStretch(1);
    centre->addWidget(progress, 0, Qt::AlignCenter);
    centre->addStretch(1);
  } else {
    QLabel* nothing = plainLabel("Nothing to print.", "print.nothing.text");
    nothing->setAlignment(Qt::AlignCenter);
    nothing->setStyleSheet(QString("color: %1;").arg(hexOf(status::slate)));
    shown_ = nothing;
  }
  // Replaces the name DocumentPreview gives itself. Without this the comparison above would never
  // match and each refresh would rebuild the body.
  shown_->setObjectName(wanted);
  body_->addWidget(shown_);
}

PrintPreviewDialog* showPrintPreview(QWidget* context, PrintingModel& model, PrepareStep prepare,
                                     std::optional<QString> subtitle, std::function<void(bool printed)> done) {
  auto* dialog = new PrintPreviewDialog(model, std::move(prepare), std::move(subtitle), context);
  // Connected before the dialog opens, so no close is missed. The callback runs however the dialog
  // ends, and its argument is true only after a print that went through, even one that could not
  // be recorded.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)] {
    if (done) done(dialog->printed());
  });
  openModal(dialog);
  return dialog;
}

}  // namespace morvanta::printing
