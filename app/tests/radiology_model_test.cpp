/*
 * Exercises the engine-backed radiology model on a real engine host: with the database closed,
 * with nobody signed in, and through a study's path from order to acknowledged report. It also
 * checks how refusals become error outcomes, which file names the pickers list, and how a
 * consultation shows its imaging studies as cards. Tests act through `radiology`, the model, or
 * write straight to the host's RadiologyService, then read the stored request back with item().
 * The order of calls follows the study's states: ordered, performed, reported, released,
 * acknowledged.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QTest>

#include <QBuffer>
#include <QLabel>

#include <fstream>

#include "features/shell/engine_shell_model.h"
#include "features/consulting/consultation_screen.h"
#include "features/radiology/imaging_result_source.h"
#include "features/radiology/radiology_components.h"
#include "features/reception/engine_reception_model.h"
#include "support/file_dialogs.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "support/radiology_fixture.h"
#include "sync/blob_store.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

class RadiologyModelTest : public test::RadiologyUiTest {
 protected:
  // Runs one write and hands back the refusal's text, so a test can compare it in a single
  // expectation. Only RadiologyRefused is caught: another kind of exception escapes and fails the
  // test, and a write that goes through yields "(no refusal)", which matches none of the expected
  // sentences.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const RadiologyRefused& r) {
      return r.what();
    }
    return "(no refusal)";
  }
  // Binary mode keeps bytes such as \r\n exactly as given on platforms that translate line ends.
  // The stream is a temporary, so it is flushed and closed at the end of its statement, and the
  // file is complete before the path is returned.
  std::filesystem::path fileWith(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(RadiologyModelTest, WhileClosedReadsAreEmptyAndWritesRefuseWithTheDatabaseFirst) {
  std::unique_ptr<EngineHost> closed = boot();
  // Both conditions have to hold for the refusals further down to mean anything: with neither a
  // database nor a session, the sentence that comes back shows which of the two is checked first.
  ASSERT_FALSE(closed->isOpen());
  ASSERT_FALSE(closed->session());
  EngineRadiologyModel model(*closed, picker);

  EXPECT_TRUE(model.requestsOf("P-1").empty());
  EXPECT_TRUE(model.worklist("to_do").empty());
  EXPECT_TRUE(model.counts().empty());
  EXPECT_TRUE(model.historyOf("R-1").empty());
  EXPECT_TRUE(model.providers().empty());
  EXPECT_TRUE(model.staffNames().empty());
  EXPECT_EQ(model.attachmentBytes(std::string(64, 'a')), std::nullopt);
  EXPECT_EQ(model.pickFile(), std::nullopt);  // needs no database
  // The clock moves on between calls, so the model's time is held between two readings of the
  // host's corrected clock instead of being compared for equality.
  const Instant before = closed->clock().correctedNow();
  const Instant now = model.now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, closed->clock().correctedNow());

  // Nobody is signed in either: the database is the first thing asked.
  const std::string closedMessage = kDatabaseClosedSentence;
  EXPECT_EQ(refusal([&] { model.release("R-1"); }), closedMessage);
  EXPECT_EQ(refusal([&] { model.schedule("R-1", model.now(), std::nullopt, std::nullopt); }), closedMessage);
  EXPECT_EQ(refusal([&] { model.referOut("R-1", 0, std::nullopt, "EP-1", std::nullopt); }), closedMessage);
}

TEST_F(RadiologyModelTest, SignedOutReadsAnswerWhileWritesAskForASignIn) {
  startRadiology();
  // The order is placed while somebody is still signed in. Signing out leaves the database open,
  // so the reads below still find this study under to_do.
  const std::string id = ordered();
  host->signOutUser();
  ASSERT_FALSE(host->session());

  const std::vector<ImagingRequestItem> toDo = radiology->worklist("to_do");
  ASSERT_EQ(toDo.size(), 1U);
  EXPECT_EQ(toDo.front().request.requestId, id);
  EXPECT_EQ(radiology->counts().at("to_do"), 1);
  EXPECT_EQ(radiology->requestsOf(patientId).size(), 1U);
  // staffNames() is keyed by user id, and at() throws for an unknown id, so a doctor left out of
  // the map fails the test here.
  EXPECT_EQ(radiology->staffNames().at(doctorId), "Tunde Bakare");
  // The demo's outside centre does imaging as well as laboratory work.
  const std::vector<ExternalProvider> centres = radiology->providers();
  ASSERT_EQ(centres.size(), 1U);
  EXPECT_EQ(centres.front().name, "Ibadan Diagnostics");

  EXPECT_EQ(refusal([&] { radiology->schedule(id, radiology->now(), std::nullopt, std::nullopt); }),
            kSignInFirstSentence);
  // This study has no report to acknowledge, yet the answer is the sign-in sentence: the session
  // is checked before the state of the study.
  EXPECT_EQ(refusal([&] { radiology->acknowledgeCritical(id, "Called"); }), kSignInFirstSentence);
}

TEST_F(RadiologyModelTest, APickedScanInCapitalsIsStoredAsAPngTitledAsPickedAndReadBack) {
  startRadiology();
  const std::string id = ordered();
  // The eight signature bytes of a PNG followed by filler. It is not a picture that could be
  // drawn; it serves to show that the bytes come back from the store unchanged.
  const std::string png = "\x89PNG\r\n\x1a\n-scan-bytes";
  // The test's picker answers with `next`, so it has to be set before each pickFile() call.
  picker->next = fileWith("SCAN.PNG", png);
  const PickedFile scan = *radiology->pickFile();
  EXPECT_EQ(scan.name, "SCAN.PNG");
  EXPECT_EQ(scan.mediaType, "image/png");
  picker->next = fileWith("Request form.pdf", "%PDF-1.4");
  const PickedFile form = *radiology->pickFile();

  radiology->schedule(id, parseTime("2026-03-05T09:30:00.000Z"), std::nullopt, "Room 2");
  // The last argument is the reason for going ahead without payment; with neither payment nor
  // reason, perform() refuses. The scan is passed first and third to see what the same file does
  // when attached twice.
  radiology->perform(id, "PA view", {scan, form, scan}, "Mindray DC-30", "Emergency");
  const ImagingRequestItem done = item(id);
  EXPECT_EQ(done.request.status, "performed");
  EXPECT_EQ(done.request.room, "Room 2");
  EXPECT_EQ(done.request.paymentOverrideReason, "Emergency");
  // `images` is JSON text on the request, with one entry per attachment in the order given. Each
  // entry's `blob` is the key that attachmentBytes() takes, so two entries with equal blobs lead
  // to the same stored bytes.
  const Json images = parseJson(done.request.images);
  ASSERT_EQ(images.size(), 3U);
  EXPECT_EQ(images[0]["title"], "SCAN.PNG");
  EXPECT_EQ(images[0]["media_type"], "image/png");
  EXPECT_EQ(images[1]["title"], "Request form.pdf");
  EXPECT_EQ(images[2]["blob"], images[0]["blob"]);  // picked twice, attached twice
  const std::optional<Bytes> back = radiology->attachmentBytes(images[0]["blob"].get<std::string>());
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), png);
  EXPECT_EQ(radiology->attachmentBytes(std::string(64, '0')), std::nullopt);  // not on this device

  // `true` marks the finding as critical, which gives the acknowledgement something to answer.
  // Release needs a report to release, so the three calls cannot change places.
  radiology->enterReport(id, {form}, true, "A mass in the right upper lobe.", "Suspected carcinoma.", "manual");
  radiology->release(id);
  radiology->acknowledgeCritical(id, "Patient called back");
  const ImagingRequestItem acknowledged = item(id);
  EXPECT_EQ(acknowledged.releasedReport->registrationNumber, "MDCN/0042");
  EXPECT_EQ(acknowledged.request.criticalAckBy, doctorId);
  // Releasing and acknowledging add no report of their own; the single entry is the one
  // enterReport() wrote.
  EXPECT_EQ(radiology->historyOf(id).size(), 1U);

  // Past the limit: radiology's refusal, before the file is read.
  const std::filesystem::path huge = dir_ / "film.png";
  std::ofstream(huge, std::ios::binary).close();
  // Extends the empty file to one byte over the limit without writing that much data from the
  // test. It has to exist first, which is why the line above creates and closes it.
  std::filesystem::resize_file(huge, BlobStore::kMaxBytes + 1);
  picker->next = huge;
  const auto tooLarge = runRadiology([&] { return radiology->pickFile(); });
  ASSERT_TRUE(tooLarge.error);
  EXPECT_EQ(tooLarge.error->general(), BlobStore::kTooLarge);
}

TEST_F(RadiologyModelTest, RunRadiologyTurnsEachKindOfRefusalIntoAnError) {
  startRadiology();
  const std::string unpaid = ordered();

  // Not paid and no reason: the whole sentence under the reason, nothing on the line.
  const RadiologyOutcome<EventEnvelope> refused =
      runRadiology([&] { return radiology->perform(unpaid, std::nullopt, {}, std::nullopt, std::nullopt); });
  // An outcome holds either a value or an error. After a refusal the error is set and the value
  // stays empty.
  ASSERT_TRUE(refused.error);
  EXPECT_FALSE(refused.value);
  EXPECT_EQ(refused.error->sentenceUnder("override_reason"),
            "Chest X-ray is not paid. Send the patient to the cashier, or give the reason for doing it first; it is "
            "recorded on the study.");
  EXPECT_EQ(refused.error->general(), std::nullopt);
  // A field the refusal does not name gives nullopt, so a form shows nothing beside it.
  EXPECT_EQ(refused.error->sentenceUnder("machine"), std::nullopt);

  // A refusal naming no field is the general sentence.
  const std::string done = performed();
  const auto again = runRadiology([&] { return radiology->schedule(done, radiology->now(), std::nullopt, std::nullopt); });
  ASSERT_TRUE(again.error);
  EXPECT_EQ(again.error->general(), "Chest X-ray has already been done.");

  // The ledger's refusal, from a chart that lost the outsourced account: no fields.
  const std::string sent = ordered();
  // The study is ordered before the account is removed, so it is the referral's own cost entry
  // that meets the gap in the chart and not the ordering.
  host->services().database->exec("DELETE FROM accounts WHERE code = '5300'");
  const auto ledger =
      runRadiology([&] { return radiology->referOut(sent, 150000, std::nullopt, radiology->providers().front().providerId, std::nullopt); });
  ASSERT_TRUE(ledger.error);
  EXPECT_EQ(ledger.error->message, "Account 5300 is not in the chart of accounts.");
  EXPECT_TRUE(ledger.error->fields.empty());
  EXPECT_EQ(item(sent).request.referralId, std::nullopt);  // neither event stored

  // A lambda that only throws would have the return type void. Writing `-> int` gives
  // runRadiology() an ordinary value type to wrap, here and in the runtime_error case below.
  const auto state = runRadiology([]() -> int { throw StateError("this radiology service only reads"); });
  ASSERT_TRUE(state.error);
  EXPECT_EQ(state.error->general(), "this radiology service only reads");
  // Anything else is not a refusal and passes on, to the guarded helper.
  EXPECT_THROW(runRadiology([]() -> int { throw std::runtime_error("disk"); }), std::runtime_error);
}

// Whether a case-sensitive match of the picker's first filter takes the
// name, as a native dialog (GTK's) matches.
bool firstFilterTakes(const PickerOptions& options, const QString& name) {
  // Filters sit in one string, separated by ";;". From "Documents (*.png *.PNG);;All files (*.*)",
  // section 0 is "Documents (*.png *.PNG)".
  const QString first = QString::fromUtf8(options.filters).section(";;", 0, 0);
  // Takes what follows the last '(' and drops the closing bracket, so "Documents (*.png *.PNG)"
  // becomes "*.png *.PNG". The last bracket is the one that counts because a label may carry
  // brackets of its own, as the combo box text checked below does.
  const QString patterns = first.mid(first.lastIndexOf('(') + 1).chopped(1);
  for (const QString& pattern : patterns.split(' ', Qt::SkipEmptyParts)) {
    // The converted expression is anchored at both ends and case-sensitive by default. So "*.png"
    // takes "scan.png" but neither "scan.png.zip" nor "SCAN.PNG"; capitals need a pattern that
    // allows for them.
    const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(pattern));
    if (glob.match(name).hasMatch()) return true;
  }
  return false;
}

// A scan whose name is in capitals is listed: names are case-sensitive
// here, and the filter must not hide it, in Qt's dialog or a native one.
TEST(DocumentPickerFilters, ListScansInAnyCaseAndShowOnlyTheNames) {
  for (const char* name : {"SCAN.PNG", "film.Jpeg", "report.pdf", "photo.JPG", "Outside.PDF"}) {
    EXPECT_TRUE(firstFilterTakes(kDocumentPicker, name)) << name;
  }
  EXPECT_FALSE(firstFilterTakes(kDocumentPicker, "notes.txt"));
  EXPECT_FALSE(firstFilterTakes(kDocumentPicker, "scan.png.zip"));
  EXPECT_TRUE(firstFilterTakes(kImagePicker, "IMG_0042.JPG"));
  EXPECT_TRUE(firstFilterTakes(kCsvPicker, "PATIENTS.CSV"));

  test::TempDir folder;
  // Four of the six names have an extension the document filter takes, which gives the row count
  // of 4 awaited below; notes.txt and archive.zip have to stay out.
  for (const char* name : {"SCAN.PNG", "film.Jpeg", "report.pdf", "photo.JPG", "notes.txt", "archive.zip"}) {
    std::ofstream(folder / name) << "x";
  }
  QFileDialog dialog;
  preparePicker(dialog, kDocumentPicker);
  // Qt's own dialog is built from widgets, so its file model and its type combo box can be found
  // as children. A native dialog would offer neither.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDirectory(QString::fromStdString(folder.path().string()));
  dialog.show();
  auto* files = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(files, nullptr);
  const QModelIndex root = files->index(QString::fromStdString(folder.path().string()));
  // QFileSystemModel reads a folder in the background, so the rows arrive after show(). This keeps
  // the event loop running until there are four of them, for up to five seconds.
  QTRY_COMPARE_WITH_TIMEOUT(files->rowCount(root), 4, 5000);
  QStringList listed;
  for (int row = 0; row < files->rowCount(root); ++row) listed << files->index(row, 0, root).data().toString();
  // The sort is case-sensitive and puts capitals before small letters, so SCAN.PNG comes first
  // whatever order the model lists the files in.
  listed.sort();
  EXPECT_EQ(listed, QStringList({"SCAN.PNG", "film.Jpeg", "photo.JPG", "report.pdf"}));
  auto* kinds = dialog.findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->itemText(0), "Documents (*.pdf;*.jpg;*.jpeg;*.png)");
  EXPECT_EQ(kinds->itemText(1), "All files (*.*)");
}

}  // namespace
}  // namespace morvanta

namespace morvanta {
namespace {

class ImagingPanelTest : public test::RadiologyUiTest {
 protected:
  // Popups are closed and pending events run while the screen still exists. The screen goes next,
  // before the base fixture takes down what it was built on.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    test::RadiologyUiTest::TearDown();
  }
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<EngineReceptionModel> receptionModel;
  // `sources` is given a raw pointer to this object, and the screen a pointer to `sources`, so
  // both have to outlive the screen.
  std::unique_ptr<ImagingResultSource> imaging;
  ResultSourcesByKind sources;
  std::unique_ptr<ConsultationScreen> screen;
};

TEST_F(ImagingPanelTest, TheConsultationShowsEachStudyAsItsCardWithThePicturesOnThisDevice) {
  startRadiology();
  // Encodes a real 64 by 48 grey picture in memory, since the card is to show it as a tile. The
  // buffer must be open for writing before save() can use it.
  const Bytes png = [] {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
  }();
  const std::string released = performed({LabAttachment{png, "image/png", "PA view"}});
  RadiologyService& service = *host->services().radiology;
  service.enterReport(released, host->session()->actor(), {}, true, "A mass.", "Suspected carcinoma.", "manual");
  service.release(released, host->session()->actor());
  const std::string waiting = ordered();

  model = std::make_unique<EngineConsultingModel>(*host, picker);
  shellModel = std::make_unique<EngineShellModel>(*host);
  receptionModel = std::make_unique<EngineReceptionModel>(*host);
  imaging = std::make_unique<ImagingResultSource>(*radiology);
  // Results are looked up by kind. Only "imaging" gets a source in this test, which is why the
  // laboratory panel is expected to be empty at the end.
  sources.add("imaging", imaging.get());
  screen = std::make_unique<ConsultationScreen>(*shellModel, *model, *receptionModel, visitId,
                                                ConsultationScreen::Actions{}, ConsultationParts{nullptr, &sources});
  applyTheme(screen.get());
  showAt(*screen, 1280, 1400);
  // One pass over the event queue can post work for the next, such as a reload followed by a
  // layout, so several passes run before the widgets are looked up.
  for (int i = 0; i < 12; ++i) QCoreApplication::processEvents();

  QWidget* panel = screen->findChild<QWidget*>("consultation.imaging");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->findChildren<ImagingReportCard*>().size(), 2);
  auto* card = panel->findChild<ImagingReportCard*>(qs("imaging." + released));
  ASSERT_NE(card, nullptr);
  // An assertion and not an expectation, because the position check below dereferences this card.
  ASSERT_NE(panel->findChild<ImagingReportCard*>(qs("imaging." + waiting)), nullptr);
  // Critical and waiting, first; its picture read through the model.
  EXPECT_LT(card->mapTo(panel, QPoint(0, 0)).y(),
            panel->findChild<ImagingReportCard*>(qs("imaging." + waiting))->mapTo(panel, QPoint(0, 0)).y());
  const Json images = parseJson(item(released).request.images);
  // Tiles are named after the blob they show, so the name is built from the stored request and not
  // from the order of the tiles.
  auto* tile = card->findChild<QWidget*>(qs("image." + images[0]["blob"].get<std::string>()));
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->property("opens").toBool());
  // The laboratory answers nothing here, and its panel says so.
  EXPECT_NE(screen->findChild<QLabel*>("results.none"), nullptr);
  panel->grab().save(QString(test::screenshotsDir()) + "/radiology-consultation-imaging.png");
}

}  // namespace
}  // namespace morvanta
