/*
 * Checks the radiology look-ups, the strip of study images and the report card by building real
 * widgets and reading back what they show. The fixture keeps image bytes in a map under their
 * hash, writes JSON lists that point at those hashes, and hands the widgets a loader that reads
 * the map and counts its calls. A test builds a request item, gives it to a widget with that
 * loader, and finds labels, tiles and buttons by object name. Popups are counted for the whole
 * process, so they are closed after each test to let the next one start from none.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>

#include "clock/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "features/radiology/radiology_components.h"
#include "features/radiology/radiology_rules.h"
#include "shell/status_colours.h"
#include "support/build_paths.h"
#include "support/form_checks.h"
#include "support/images.h"
#include "support/plain_widgets.h"
#include "support/thumbnails.h"
#include "support/waits.h"
#include "sync/blob_store.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

using test::settle;

// --- Look-ups ---

TEST(RadiologyLookups, AKnownStatusReadsFromItsTableAndAnUnknownOneAsItselfInSlate) {
  EXPECT_EQ(radiologyStatusLabel("scheduled"), "Booked");
  EXPECT_EQ(radiologyStatusColour("scheduled"), status::purple);
  // A status with no table entry comes back as its own raw text, so a value another device wrote
  // still shows as something.
  EXPECT_EQ(radiologyStatusLabel("on_hold"), "on_hold");
  EXPECT_EQ(radiologyStatusColour("on_hold"), status::slate);
}

// Only objects inside a top-level array count. In the last case the 7 is dropped, but the object
// whose media type is a number stays, which gives 2 and not 1 or 3.
TEST(RadiologyLookups, AStoredListGivesItsObjectsAndAnythingElseNone) {
  struct Case {
    const char* json;
    std::size_t count;
  };
  const Case cases[] = {
      {"[]", 0},
      {"", 0},
      {"not json", 0},
      {"{\"blob\": \"a\"}", 0},
      {"[1, \"two\", null]", 0},
      {"[{\"blob\": \"a\", \"media_type\": \"image/png\", \"title\": \"Film\"}, 7, {\"media_type\": 3}]", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(shownAttachments(c.json).size(), c.count) << c.json;
  const std::vector<ShownAttachment> shown =
      shownAttachments("[{\"blob\": \"a\", \"media_type\": \"image/png\", \"title\": \"Film\"}, {\"media_type\": 3}]");
  // Order is kept, so the first entry stays at index 0. Its image media type is what makes it a
  // picture.
  EXPECT_EQ(shown[0], (ShownAttachment{"a", "image/png", "Film"}));
  EXPECT_TRUE(shown[0].picture());
  EXPECT_EQ(shown[1], (ShownAttachment{"", "", ""}));  // wrong types read as absent
  EXPECT_FALSE(shown[1].picture());
}

// --- Pictures and the card ---

Bytes pngOf(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so it has to be filled before it is encoded.
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  // The encoder writes through the buffer into data, which holds the finished PNG once save
  // returns.
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

// The bitwise CRC-32 that PNG chunks carry: it starts from all ones, takes the lowest bit first
// and is inverted at the end.
std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is mixed in only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small PNG whose header claims 60,000 by 60,000 pixels: decoded whole it
// would need 14 GB.
Bytes hugePngHeader() {
  Bytes png = pngOf(8, 8, Qt::white);
  // PNG stores its numbers with the high byte first: 60,000 is 0xEA60 and is written as 00 00 EA
  // 60.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The IHDR chunk follows the 8-byte signature: length, type, 13 bytes, CRC.
  put32(16, 60000);
  put32(20, 60000);
  // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset 12,
  // so it is stored at 12 + 17 = 29. It must be worked out after both sizes are in place, or a
  // decoder could refuse the header for its checksum before its size mattered.
  put32(29, crc32Of(png.data() + 12, 17));
  return png;
}

// Uses the blob store's own hash, so the keys in the test's map have the form the app's lists use.
std::string shaOf(const Bytes& bytes) { return BlobStore::hashOf(bytes); }

// Reads the process's peak resident memory from Linux's status file. The digits start after the
// six characters of the key; stoul skips the blanks before them and stops at the unit. Where there
// is no such line the answer is 0.
std::size_t peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

class RadiologyComponentsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
  }
  // Shown on a white page as a panel would hold it, for a person to look at.
  static std::unique_ptr<QWidget> page(QWidget* content, int width) { return test::whitePage(content, width); }
  // A failed ASSERT here leaves this helper and not the test that called it, so the checks after a
  // failed screenshot still run.
  static void shoot(QWidget& w, const QString& name) { ASSERT_TRUE(test::saveScreenshot(w, name)); }
  // Collects the words of the pills anywhere below the widget. Labels without text are skipped, so
  // an exact comparison sees just what a person would read.
  static QStringList pillsOf(QWidget* w) {
    QStringList out;
    for (Pill* p : w->findChildren<Pill*>()) {
      for (QLabel* l : p->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) out << l->text();
      }
    }
    return out;
  }
  // A missing label gives "(none)", which keeps it apart from a label that is there but empty.
  // Tests compare with "(none)" to prove that something is not shown.
  static QString textOf(QWidget* in, const char* key) {
    auto* l = in->findChild<QLabel*>(key);
    return l ? l->text() : QString("(none)");
  }

  // The blobs "on this device", counting every read.
  BlobLoader loader() {
    return [this](const std::string& sha) -> std::optional<Bytes> {
      // Counted before the look-up, so a read that finds nothing counts too. The rebuild check
      // relies on that.
      ++reads;
      const auto it = blobs.find(sha);
      // No value means the blob is not on this device, which is different from a blob that is
      // there but cannot be decoded.
      if (it == blobs.end()) return std::nullopt;
      return it->second;
    };
  }
  // Stores the bytes under their hash and returns the hash, ready to be put in an entry. A hash
  // that never went through here acts as a file not yet received.
  std::string held(const Bytes& bytes) {
    const std::string sha = shaOf(bytes);
    blobs[sha] = bytes;
    return sha;
  }
  static std::string listOf(const std::vector<Json>& entries) {
    // Starts as an array, so a call with no entries still gives a list.
    Json list = Json::array();
    for (const Json& e : entries) list.push_back(e);
    return list.dump();
  }
  static Json entry(const std::string& sha, const std::string& type, const std::optional<std::string>& title) {
    Json e{{"blob", sha}, {"media_type", type}};
    // Without a title the key is left out altogether, which is how the test reaches the chip's
    // fallback name.
    if (title) e["title"] = *title;
    return e;
  }

  // A chest X-ray for Ada Okafor, ordered by Dr Bello.
  static ImagingRequestItem requestItem(const std::string& status = "requested") {
    ImagingRequestItem item;
    item.request.requestId = "R-1";
    item.request.study = "Chest X-ray";
    item.request.status = status;
    item.request.requestedAt = "2026-03-04T09:30:00.000Z";
    item.patientName = "Okafor, Ada";
    item.requesterName = "Dr Bello";
    return item;
  }
  // Not static, because it stores the picture's bytes in the fixture. The critical flag goes on
  // both the request and the report, so the two agree as they would after a real release.
  ImagingRequestItem releasedItem(bool critical) {
    ImagingRequestItem item = requestItem("released");
    RadiologyRequest& r = item.request;
    r.scheduledFor = "2026-03-04T11:00:00.000Z";
    r.performedAt = "2026-03-04T11:10:00.000Z";
    r.accessionNumber = "MDH-A-000042";
    r.releasedReportId = "RP-1";
    r.releasedAt = "2026-03-04T13:00:00.000Z";
    r.critical = critical;
    r.images = listOf({entry(held(pngOf(640, 480, QColor(40, 40, 40))), "image/png", "PA view")});
    RadiologyReport report;
    report.reportId = "RP-1";
    report.requestId = "R-1";
    report.findings = critical ? "A 4 cm mass in the right upper lobe." : "Clear lung fields. Normal heart size.";
    report.impression = critical ? "Suspected bronchial carcinoma." : "Normal chest.";
    report.critical = critical;
    // This hash is not in the map, so the attachment stands for a file whose bytes are not here.
    // It is a PDF and becomes a chip, which needs no bytes.
    report.attachments = listOf({entry(std::string(64, 'f'), "application/pdf", "Outside report.pdf")});
    report.verifiedBy = "U-RAD";
    report.registrationNumber = "MDCN/0042";
    report.releasedAt = r.releasedAt;
    // The same report fills both places: the one released and the latest one written.
    item.releasedReport = report;
    item.report = report;
    return item;
  }

  // Staff ids with the names to show for them. U-GONE is left out on purpose, and tests use it for
  // someone this device does not know.
  const std::map<std::string, std::string> names{{"U-RAD", "Tunde Ade"}, {"U-DOC", "Dr Bello"}};
  std::map<std::string, Bytes> blobs;
  int reads = 0;
};

TEST_F(RadiologyComponentsTest, StudyImagesShowTilesAndChipsAndOpenOnlyWhatReads) {
  // Twice as wide as it is tall, so that covering a square tile and fitting inside it give
  // different results.
  const Bytes picture = pngOf(300, 150, QColor(200, 30, 30));
  const std::string png = held(picture);
  const std::string missing = std::string(64, 'a');
  const std::string notImage = held(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  const std::string huge = held(hugePngHeader());
  // Six entries: four images, which become tiles, and two other files, which become chips. The PDF
  // has no title.
  const std::string json =
      listOf({entry(png, "image/png", "PA view"), entry(missing, "image/jpeg", "Lateral"),
              entry(std::string(64, 'b'), "application/pdf", std::nullopt), entry(notImage, "image/png", "Broken"),
              entry(huge, "image/png", "Huge"), entry(std::string(64, 'c'), "text/plain", "Notes.txt")});
  // Taken after the test pictures are made, so the rise measured below belongs to the widget and
  // its page.
  const std::size_t peakBefore = peakResidentKb();
  auto* images = new StudyImages(json, loader());
  std::unique_ptr<QWidget> shown = page(images, 640);
  EXPECT_LT(peakResidentKb(), peakBefore + 64 * 1024);  // nothing near the header's 14 GB was touched
  EXPECT_EQ(images->count(), 6);

  auto* tile = images->findChild<QWidget*>(qs("image." + png));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->size(), QSize(96, 96));
  EXPECT_TRUE(tile->property("opens").toBool());
  // Scaled to cover and cut about the centre: the red reaches every edge.
  const QImage drawn = tile->grab().toImage();
  // To cover 96 by 96, the 300 by 150 picture is scaled to 192 by 96 and loses 48 pixels on each
  // side. Fitted inside instead, it would be 96 by 48 with bands of 24 above and below, and row 4
  // would not be red.
  EXPECT_EQ(QColor(drawn.pixel(48, 4)), QColor(200, 30, 30));
  EXPECT_EQ(QColor(drawn.pixel(3, 48)), QColor(200, 30, 30));

  for (const std::string& sha : {missing, notImage, huge}) {
    auto* closed = images->findChild<QWidget*>(qs("image." + sha));
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed->property("opens").toBool()) << sha;
  }
  // The two failures read differently: one may be cured by waiting for the file to arrive, the
  // other will not.
  EXPECT_EQ(textOf(images->findChild<QWidget*>(qs("image." + missing)), "image.missing"), "Not on this machine yet");
  EXPECT_EQ(textOf(images->findChild<QWidget*>(qs("image." + huge)), "image.missing"), "Cannot be opened");
  QStringList chips;
  for (Chip* c : images->findChildren<Chip*>()) chips << c->text();
  EXPECT_EQ(chips, QStringList({"File", "Notes.txt"}));

  // The rows wrap 8 pixels apart.
  const QPoint second = images->findChild<QWidget*>(qs("image." + missing))->pos();
  EXPECT_EQ(second.x() - tile->pos().x(), 96 + 8);
  shoot(*shown, "radiology-study-images");

  // A tile that cannot be opened does nothing; the picture opens in the viewer.
  QTest::mouseClick(images->findChild<QWidget*>(qs("image." + huge)), Qt::LeftButton);
  QTest::mouseClick(images->findChild<QWidget*>(qs("image." + missing)), Qt::LeftButton);
  settle();
  EXPECT_EQ(PopupDialog::openCount(), 0);
  QTest::mouseClick(tile, Qt::LeftButton);
  settle();
  ASSERT_EQ(PopupDialog::openCount(), 1);
  auto* viewer = qApp->findChild<ImageViewer*>("image.viewer");
  // A window need not be a child of the application object, so the top-level widgets are searched
  // too. The first viewer found is kept.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!viewer) viewer = w->findChild<ImageViewer*>("image.viewer");
  }
  ASSERT_NE(viewer, nullptr);
  // The starting zoom depends on the window's size, so the checks that follow are made relative to
  // it.
  const double fitted = viewer->zoom();
  viewer->zoomBy(2.0, QPointF(10, 10));
  EXPECT_DOUBLE_EQ(viewer->zoom(), fitted * 2.0);
  for (int i = 0; i < 40; ++i) viewer->zoomBy(2.0, QPointF(10, 10));
  // Far more doublings than needed, to show that zooming stops at 8 times.
  EXPECT_DOUBLE_EQ(viewer->zoom(), 8.0);
  for (int i = 0; i < 80; ++i) viewer->zoomBy(0.5, QPointF(10, 10));
  // The lower limit is 0.1, or the fitted zoom where that is smaller, so a very large picture can
  // still be seen whole.
  EXPECT_DOUBLE_EQ(viewer->zoom(), std::min(0.1, fitted));
  shoot(*viewer->window(), "radiology-image-viewer");
  PopupDialog::closeAll();
  settle();
  EXPECT_EQ(PopupDialog::openCount(), 0);
  EXPECT_TRUE(shown->isVisible());  // back where the user was

  // A rebuild reads nothing again but what is still missing.
  reads = 0;
  auto* again = new StudyImages(json, loader());
  std::unique_ptr<QWidget> rebuilt = page(again, 640);
  // The one read is the missing image. The three held blobs are remembered across widgets, even
  // the two that could not be opened, and the PDF and the text file are not read for their chips.
  EXPECT_EQ(reads, 1);
  // An empty list, or one that does not read, takes no space.
  for (const char* nothing : {"[]", "", "{\"blob\": 1}"}) {
    StudyImages empty(nothing, loader());
    EXPECT_TRUE(empty.isHidden()) << nothing;
    EXPECT_EQ(empty.count(), 0);
  }
}

TEST_F(RadiologyComponentsTest, TheCardBeforeReleaseShowsItsStatusAndFacts) {
  struct Case {
    const char* status;
    const char* pill;
    const char* facts;
  };
  // Expected times go through the app's own formatter, so the test holds in whatever zone it runs.
  const std::string ordered = "Ordered " + formatDateTime(parseTime("2026-03-04T09:30:00.000Z")) + " by Dr Bello";
  const std::string booked = formatDateTime(parseTime("2026-03-05T08:00:00.000Z"));
  const Case cases[] = {
      {"requested", "To be booked or done", ""},
      {"scheduled", "Booked", "booked"},
      {"performed", "Done, to be reported", "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ImagingRequestItem item = requestItem(c.status);
    std::string facts = ordered;
    // The done study keeps its booked time as well. Its expected facts leave that time out, which
    // shows that the accession number takes the booking's place once the study is done.
    if (std::string(c.facts) != "") item.request.scheduledFor = "2026-03-05T08:00:00.000Z";
    if (std::string(c.facts) == "booked") facts += " · booked for " + booked;
    if (std::string(c.facts) == "done") {
      item.request.performedAt = "2026-03-05T08:10:00.000Z";
      item.request.accessionNumber = "MDH-A-000042";
      facts += " · MDH-A-000042";
    }
    // An empty action is passed, as for a card that offers nothing to press.
    auto* card = new ImagingReportCard(item, names, {}, loader());
    std::unique_ptr<QWidget> shown = page(card, 640);
    EXPECT_EQ(card->objectName(), "imaging.R-1");
    EXPECT_EQ(pillsOf(card), QStringList({c.pill}));
    EXPECT_EQ(textOf(card, "imaging.facts").toStdString(), facts);
    EXPECT_EQ(card->findChild<QLabel*>("imaging.findings.R-1"), nullptr);
    EXPECT_EQ(card->findChild<StudyImages*>(), nullptr);
    shoot(*shown, QString("radiology-card-") + c.status);
  }
  // A booked time another device wrote that does not read shows nothing.
  ImagingRequestItem odd = requestItem("scheduled");
  odd.request.scheduledFor = "next Tuesday";
  ImagingReportCard card(odd, names, {}, loader());
  EXPECT_EQ(textOf(&card, "imaging.facts").toStdString(), ordered);
}

TEST_F(RadiologyComponentsTest, TheReleasedCardShowsTheReportTheReleaserAndTheFiles) {
  ImagingRequestItem item = releasedItem(false);
  item.providerName = "Ibadan Diagnostics";
  auto* card = new ImagingReportCard(item, names, {}, loader());
  std::unique_ptr<QWidget> shown = page(card, 1000);
  EXPECT_TRUE(pillsOf(card).isEmpty());  // released: no status pill
  // The facts come in a fixed order: ordered, accession number, released, releaser with
  // registration number, then the outside centre.
  EXPECT_EQ(textOf(card, "imaging.facts").toStdString(),
            "Ordered " + formatDateTime(parseTime("2026-03-04T09:30:00.000Z")) + " by Dr Bello · MDH-A-000042 · released " +
                formatDateTime(parseTime("2026-03-04T13:00:00.000Z")) + " · by Tunde Ade (MDCN/0042) · done at Ibadan Diagnostics");
  EXPECT_EQ(textOf(card, "imaging.findings.R-1"), "Clear lung fields. Normal heart size.");
  auto* impression = card->findChild<QLabel*>("imaging.impression");
  ASSERT_NE(impression, nullptr);
  EXPECT_FALSE(impression->styleSheet().contains(hexOf(status::red)));
  EXPECT_EQ(card->findChild<StudyImages*>("imaging.images")->count(), 1);
  // Counts the entries in the list, so the attachment counts although its bytes are not here.
  EXPECT_EQ(card->findChild<StudyImages*>("imaging.attachments")->count(), 1);
  EXPECT_EQ(textOf(card, "imaging.corrected"), "(none)");
  shoot(*shown, "radiology-card-released");

  // Released by someone not on this device, without a number, and no files.
  item.releasedReport->verifiedBy = "U-GONE";
  item.releasedReport->registrationNumber = std::nullopt;
  item.request.images = "[]";
  item.releasedReport->attachments = "[]";
  item.providerName = std::nullopt;
  ImagingReportCard plain(item, names, {}, loader());
  // An unknown releaser reads as "radiology". The text ends there, so neither empty brackets for
  // the number nor a centre follows.
  EXPECT_TRUE(textOf(&plain, "imaging.facts").endsWith(" · by radiology"));
  for (StudyImages* images : plain.findChildren<StudyImages*>()) EXPECT_TRUE(images->isHidden());
}

TEST_F(RadiologyComponentsTest, ACriticalCardWaitsWithOrWithoutTheActionThenShowsItsAcknowledgement) {
  int acknowledged = 0;
  const ImagingRequestItem waiting = releasedItem(true);
  // Passing an action is what gives the card its button. The card without one, below, still warns
  // in the same words.
  auto* withAction = new ImagingReportCard(waiting, names, [&] { ++acknowledged; }, loader());
  std::unique_ptr<QWidget> shown = page(withAction, 1000);
  EXPECT_TRUE(withAction->styleSheet().contains(hexOf(status::red)));
  EXPECT_EQ(pillsOf(withAction), QStringList({"Critical, not yet acknowledged"}));
  EXPECT_TRUE(withAction->findChild<QLabel*>("imaging.impression")->styleSheet().contains(hexOf(status::red)));
  auto* ack = withAction->findChild<QPushButton*>("imaging.ack.R-1");
  ASSERT_NE(ack, nullptr);
  QTest::mouseClick(ack, Qt::LeftButton);
  EXPECT_EQ(acknowledged, 1);
  shoot(*shown, "radiology-card-critical-waiting");

  auto* withoutAction = new ImagingReportCard(waiting, names, {}, loader());
  std::unique_ptr<QWidget> bare = page(withoutAction, 1000);
  EXPECT_EQ(withoutAction->findChild<QPushButton*>("imaging.ack.R-1"), nullptr);
  EXPECT_EQ(pillsOf(withoutAction), QStringList({"Critical, not yet acknowledged"}));
  shoot(*bare, "radiology-card-critical-no-action");

  ImagingRequestItem done = waiting;
  done.request.criticalAckAt = "2026-03-04T13:20:00.000Z";
  done.request.criticalAckBy = "U-DOC";
  done.request.criticalAckNote = "Patient called back; chest physician seeing her today";
  auto* acknowledgedCard = new ImagingReportCard(done, names, [&] { ++acknowledged; }, loader());
  std::unique_ptr<QWidget> after = page(acknowledgedCard, 1000);
  // Acknowledged at 13:20, after the release at 13:00, so the card stops waiting. It has no button
  // now, although an action was passed.
  EXPECT_FALSE(acknowledgedCard->styleSheet().contains(hexOf(status::red)));
  EXPECT_EQ(pillsOf(acknowledgedCard), QStringList({"Acknowledged by Dr Bello"}));
  EXPECT_EQ(acknowledgedCard->findChild<QPushButton*>("imaging.ack.R-1"), nullptr);
  EXPECT_EQ(textOf(acknowledgedCard, "imaging.ackNote"),
            "Acknowledged: Patient called back; chest physician seeing her today");
  shoot(*after, "radiology-card-acknowledged");

  // A critical correction released after that acknowledgement waits again.
  ImagingRequestItem corrected = done;
  // The release moves to 15:00 while the acknowledgement stays at 13:20. The card compares the two
  // times, so an acknowledgement of the earlier report does not cover the corrected one.
  corrected.request.releasedAt = "2026-03-04T15:00:00.000Z";
  corrected.releasedReport->amendsReportId = "RP-0";
  corrected.releasedReport->amendReason = "Size re-measured";
  corrected.request.criticalAckBy = "U-GONE";
  auto* again = new ImagingReportCard(corrected, names, {}, loader());
  std::unique_ptr<QWidget> correctedPage = page(again, 1000);
  EXPECT_EQ(pillsOf(again), QStringList({"Critical, not yet acknowledged"}));
  // The old note is hidden along with the old acknowledgement, so it cannot be taken for an answer
  // to the correction.
  EXPECT_EQ(textOf(again, "imaging.ackNote"), "(none)");
  EXPECT_EQ(textOf(again, "imaging.corrected"), "Corrected: Size re-measured");
  EXPECT_TRUE(again->findChild<QLabel*>("imaging.corrected")->styleSheet().contains(hexOf(status::amber)));
  shoot(*correctedPage, "radiology-card-corrected");

  // Acknowledged by someone not on this device.
  corrected.request.criticalAckAt = "2026-03-04T15:30:00.000Z";
  ImagingReportCard staff(corrected, names, {}, loader());
  // 15:30 is after the 15:00 release, so the correction counts as acknowledged. The id has no name
  // here and reads as "staff".
  EXPECT_EQ(pillsOf(&staff), QStringList({"Acknowledged by staff"}));
}

}  // namespace
}  // namespace morvanta
