/*
 * Draws the attachments of a study or report and the card of an imaging request. StudyImages turns
 * a stored list into tiles and chips; a tile loads its thumbnail when built and reads the blob
 * again when clicked, to open the whole picture in a viewer. The card first hands its heading to
 * the department card, then adds the facts and, once a report is released, its text and both
 * attachment lists. Bytes come in through the loader passed by the caller, which may be empty or
 * fail.
 */
#include "features/radiology/radiology_components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/radiology/radiology_rules.h"
#include "shell/status_colours.h"
#include "support/images.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline radiology {
namespace {

// The longest side a picture opens at: within the decoder's allocation limit.
constexpr int kViewedSide = 8192;

// A loader that fails reads as a blob not here: the rest of the card stands.
std::optional<Bytes> loadedOrNone(const BlobLoader& load, const std::string& sha256) {
  // Calling an empty std::function would throw, so a missing loader is answered before the try.
  if (!load) return std::nullopt;
  try {
    return load(sha256);
  } catch (const std::exception& e) {
    qWarning("morvanta: blob %s could not be read: %s", sha256.c_str(), e.what());
    return std::nullopt;
  }
}

// One picture of a study: its thumbnail, or why there is none.
class StudyTile final : public QFrame {
 public:
  StudyTile(ShownAttachment attachment, BlobLoader load) : attachment_(std::move(attachment)), load_(std::move(load)) {
    setObjectName(qs("image." + attachment_.blob));
    setFixedSize(StudyImages::kTile, StudyImages::kTile);
    // The thumbnail is asked for in device pixels: at a ratio of 1.5 the 96-pixel tile needs 144,
    // at 2 it needs 192. Asking for 96 would look blurred on such screens.
    const int side = static_cast<int>(StudyImages::kTile * devicePixelRatioF());
    const std::optional<QImage> thumbnail =
        thumbnailOf(attachment_.blob, side, [this](const std::string& sha) { return loadedOrNone(load_, sha); });
    if (thumbnail) thumbnail_ = *thumbnail;
    // There are three outcomes. A real image makes the tile clickable; an image that is present
    // but null means the bytes did not decode; no value means there were no bytes. The last two
    // share the label below and differ in its wording.
    opens_ = !thumbnail_.isNull();
    setProperty("opens", opens_);
    setToolTip(qs(attachment_.title));
    if (opens_) {
      setCursor(Qt::PointingHandCursor);
      // A tile with a thumbnail needs no child widgets, since paintEvent draws it. The layout and
      // label below are for a tile without one.
      return;
    }
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(6, 6, 6, 6);
    QLabel* why = plainLabel(thumbnail ? "Cannot be opened" : "Not on this machine yet", "image.missing");
    why->setWordWrap(true);
    why->setAlignment(Qt::AlignCenter);
    why->setStyleSheet("color: " + hexOf(colour::fieldBorder) + "; font-size: 8pt; background: transparent;");
    box->addWidget(why);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The image is stretched to the whole tile, so it has to arrive square to keep its
    // proportions.
    if (!thumbnail_.isNull()) p.drawImage(rect(), thumbnail_);
    p.setPen(QPen(qColour(colour::rule), 1));
    // Drawn one pixel in, because drawRect with a one-pixel pen reaches one past the right and
    // bottom edges and would be clipped there.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    // Letting go outside the tile cancels the press, as it does on a button.
    if (!opens_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // Read again for the whole picture: the thumbnail keeps no large copy.
    const std::optional<Bytes> bytes = loadedOrNone(load_, attachment_.blob);
    // The blob can have gone since the thumbnail was made. The click then does nothing, and the
    // tile stays as it is.
    if (!bytes) return;
    QImage whole = decodeImage(*bytes, QSize(kViewedSide, kViewedSide));
    if (whole.isNull()) return;
    openStudyImage(this, std::move(whole), qs(attachment_.title.empty() ? "Image" : attachment_.title));
  }

 private:
  ShownAttachment attachment_;
  BlobLoader load_;
  QImage thumbnail_;
  bool opens_ = false;
};

QLabel* captionOf(const char* text) {
  return cardText(text, "imaging.caption", 11.5, status::slate, " font-weight: 600;");
}

// Worked out in a free function because the base class needs the heading before the card's own
// constructor body can run.
DepartmentCard::Top imagingCardTop(const ImagingRequestItem& item, const std::map<std::string, std::string>& names,
                                   std::function<void()> acknowledge) {
  const RadiologyRequest& r = item.request;
  DepartmentCard::Top top;
  top.title = r.study;
  top.titleKey = "imaging.study";
  // The status is left out once a report is released, as the report then stands on the card
  // itself.
  if (!item.releasedReport) top.status = {radiologyStatusLabel(r.status), radiologyStatusColour(r.status)};
  top.waiting = item.awaitingAcknowledgement();
  top.acknowledge = std::move(acknowledge);
  top.acknowledgeKey = qs("imaging.ack." + r.requestId);
  if (acknowledgedFinding(item)) top.acknowledgedBy = staffName(names, r.criticalAckBy, "staff");
  return top;
}

}  // namespace

StudyImages::StudyImages(const std::string& attachmentsJson, BlobLoader loader, QWidget* parent) : QWidget(parent) {
  setObjectName("studyImages");
  auto* flow = new FlowLayout(this, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const ShownAttachment& a : shownAttachments(attachmentsJson)) {
    // Counts pictures and files alike, so count() is the length of the list that could be read.
    ++count_;
    if (a.picture()) {
      // The tile keeps its own copy of the loader and uses it again on a later click. Whatever the
      // loader captures must therefore outlive the tile.
      flow->addWidget(new StudyTile(a, loader));
      continue;
    }
    auto* chip = new Chip(qs(a.title.empty() ? "File" : a.title), false, false);
    chip->setLeadingIcon(Icon::of(Mark::document));
    chip->setCursor(Qt::ArrowCursor);
    flow->addWidget(chip);
  }
  // Hidden explicitly, so showing the parent does not bring it back and the layout gives it no
  // room.
  if (count_ == 0) setHidden(true);
}

PopupDialog* openStudyImage(QWidget* over, QImage picture, const QString& title) {
  // Without a widget to open over, the dialog has no parent and is sized as if over a window of
  // 1000 by 760.
  QWidget* window = over ? over->window() : nullptr;
  auto* dialog = new PopupDialog(window);
  dialog->setObjectName("image.dialog");
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(12, 12, 12, 12);
  auto* viewer = new ImageViewer;
  viewer->setObjectName("image.viewer");
  viewer->setZoomLimits(0.1, 8.0);
  viewer->setImage(std::move(picture));
  column->addWidget(viewer, 1);
  auto* foot = new QHBoxLayout;
  QLabel* hint = plainLabel("Scroll to zoom, drag to move, double-click to fit.", "image.hint");
  hint->setStyleSheet("color: " + hexOf(status::slate) + ";");
  foot->addWidget(hint, 1);
  QPushButton* close = button(ButtonKind::text, "Close", "image.close");
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  foot->addWidget(close);
  column->addLayout(foot);
  const QSize room = window ? window->size() : QSize(1000, 760);
  // Nine tenths of the window, with a floor: 1000 by 760 gives 900 by 684, while a window 380 wide
  // would give 342 and is raised to 360.
  dialog->resize(std::max(360, room.width() * 9 / 10), std::max(320, room.height() * 9 / 10));
  openModal(dialog);
  return dialog;
}

ImagingReportCard::ImagingReportCard(const ImagingRequestItem& item, const std::map<std::string, std::string>& staffNames,
                                     std::function<void()> acknowledge, BlobLoader loader, QWidget* parent)
    : DepartmentCard(qs("imaging." + item.request.requestId), imagingCardTop(item, staffNames, std::move(acknowledge)),
                     parent) {
  QVBoxLayout* column = this->column();
  column->addWidget(cardText(imagingFacts(item, staffNames), "imaging.facts", 11.5, status::slate));
  const std::optional<RadiologyReport>& report = item.releasedReport;
  // Until release the card ends here. The study's pictures are held back along with the report,
  // since they are added further down.
  if (!report) return;
  const std::string id = item.request.requestId;
  column->addWidget(captionOf("Findings"));
  column->addWidget(cardText(report->findings, ("imaging.findings." + id).c_str(), 13));
  column->addWidget(captionOf("Impression"));
  column->addWidget(cardText(report->impression, "imaging.impression", 13,
                             report->critical ? status::red : colour::ink, " font-weight: 600;"));
  // The correction and acknowledgement lines are optional: each is added only when its rule
  // returns a sentence.
  if (const std::optional<std::string> corrected = imagingCorrectionLine(item)) {
    column->addWidget(cardText(*corrected, "imaging.corrected", 12, status::amber));
  }
  if (const std::optional<std::string> note = imagingAcknowledgementLine(item)) {
    column->addWidget(cardText(*note, "imaging.ackNote", 12, status::green));
  }
  // Two lists, kept apart: the pictures taken at the study, then the files attached to the report.
  // Each is renamed so the two can be told apart on one card, and each hides itself when empty.
  auto* images = new StudyImages(item.request.images, loader);
  images->setObjectName("imaging.images");
  column->addWidget(images);
  auto* attachments = new StudyImages(report->attachments, loader);
  attachments->setObjectName("imaging.attachments");
  column->addWidget(attachments);
}

}  // namespace morvanta::radiology
