/*
 * Runs EnginePatientsModel against a real EngineHost: the two static text helpers directly, the
 * rest through a fixture that supplies hosts, forms, images and an event loop. Changes come back
 * as a Task that await drives to its end, while searches, counts, photos and exports answer at
 * once. What the model permits depends on the host's state, so the tests go from a closed
 * database, through an open one with nobody signed in, to a signed-in member. Results are checked
 * in the model's answers, in database rows and in the bytes stored or written.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "clock/clock.h"
#include "support/patients_fixture.h"

namespace morvanta {
namespace {

class PatientsModelTest : public test::PatientsTest {
 protected:
  // A template because the changes return Tasks of different result types. The Task argument is
  // made before the try is entered, so a refusal is caught here only if it comes out while the
  // task is awaited, not from the model call itself.
  template <class T>
  std::string refusalOf(Task<T> task) {
    try {
      await(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    // A marker that matches no expected sentence, so a change that went through fails the
    // comparison with readable text.
    return "(no refusal)";
  }
};

TEST(CsvCell, QuotesEveryCellAndGuardsFormulaStarts) {
  // The guard is an apostrophe inside the quotes, put before a first character of =, +, -, @, tab
  // or carriage return. A leading space is no such start, so " =1+1" gets quotes alone. Where both
  // rules meet, ="x" gets the apostrophe and its inner quotes doubled.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+234", "\"'+234\""},
      {"-5", "\"'-5\""},
      {"@cmd", "\"'@cmd\""},
      {"\tEXEC", "\"'\tEXEC\""},
      {"\r=1+1", "\"'\r=1+1\""},
      {" =1+1", "\" =1+1\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=\"x\"", "\"'=\"\"x\"\"\""},
      {"", "\"\""},
      {"Okafor", "\"Okafor\""},
  };
  for (const auto& c : cases) EXPECT_EQ(EnginePatientsModel::csvCell(c.in), c.out) << c.in;
}

TEST(ExportStamp, TheFirstNineteenCharactersWithoutColons) {
  // The first nineteen characters end with the seconds, so .123Z falls away; the colons of
  // 09:41:05 become hyphens, as Windows file names cannot hold colons.
  EXPECT_EQ(EnginePatientsModel::exportStamp(parseTime("2026-03-07T09:41:05.123Z")), "2026-03-07T09-41-05");
}

TEST_F(PatientsModelTest, ClosedDatabaseAnswersEmptyAndRefusesChanges) {
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_FALSE(host->isOpen());
  bool picked = false;
  // Stands in for the file dialog: it notes that it was asked and returns none, as a cancel does.
  EnginePatientsModel model(*host, [&]() -> std::optional<std::filesystem::path> {
    picked = true;
    return std::nullopt;
  });
  // Reads on a closed database give empty, zero or none, so a screen can call them without
  // catching; the changes below throw instead.
  EXPECT_TRUE(model.search("Okafor").empty());
  EXPECT_TRUE(model.list("all").empty());
  EXPECT_EQ(model.count("active"), 0);
  EXPECT_FALSE(model.get("P1"));
  EXPECT_FALSE(model.cardOf("P1"));
  EXPECT_FALSE(model.cardOffer());
  EXPECT_TRUE(model.listDrafts().empty());
  EXPECT_TRUE(model.searchFamilies("Okafor").empty());
  EXPECT_TRUE(model.findPossibleDuplicates("Okafor", "Ngozi", std::nullopt, std::nullopt).empty());
  EXPECT_EQ(refusalOf(model.registerPatient(form("Okafor", "Ngozi"), std::nullopt)), EnginePatientsModel::kClosed);
  EXPECT_EQ(refusalOf(model.merge("A", "same person", "B")), EnginePatientsModel::kClosed);
  EXPECT_EQ(refusalOf(model.saveDraft(form("Okafor", "Ngozi"), std::nullopt)), EnginePatientsModel::kClosed);
  // A cancelled dialog is none, closed or not; a chosen file then meets the closed store.
  EXPECT_FALSE(model.pickAndStorePhoto());
  EXPECT_TRUE(picked);
  const auto file = dir_ / "p.jpg";
  writeImage(file, 100, 80, "JPG");
  EnginePatientsModel chosen(*host, [&] { return std::optional(file); });
  // pickAndStorePhoto throws straight from the call and gives no Task, so refusalOf does not fit;
  // catching RegistryRefused also checks the exception's type.
  try {
    chosen.pickAndStorePhoto();
    ADD_FAILURE() << "stored with the database closed";
  } catch (const RegistryRefused& r) {
    EXPECT_STREQ(r.what(), "The local database is not open.");
  }
}

TEST_F(PatientsModelTest, ChangesNeedASignInButDraftsDoNot) {
  std::unique_ptr<EngineHost> host = facilityHost();
  EnginePatientsModel model(*host);
  // Taken before the refused changes, to show that they recorded no event.
  const std::int64_t events = host->eventCount();
  EXPECT_EQ(refusalOf(model.merge("A", "same person", "B")), EnginePatientsModel::kSignIn);
  EXPECT_EQ(refusalOf(model.registerPatient(form("Okafor", "Ngozi"), std::nullopt)), EnginePatientsModel::kSignIn);
  EXPECT_EQ(host->eventCount(), events);

  int notified = 0;
  const int listener = host->listen([&] { ++notified; });
  const std::string draft = await(model.saveDraft(form("Okafor", "Ngozi"), std::nullopt));
  EXPECT_EQ(notified, 0);
  // Read from the table itself, because the saver's name is what shows that a draft was kept with
  // nobody signed in.
  Statement s = host->services().database->prepare("SELECT saved_by FROM patient_drafts WHERE draft_id = ?");
  s.bindAll(draft);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), "unknown");

  // Signed in, a registration tells the listeners before it completes.
  signIn(*host, records);
  // Cleared so that calls made during the sign-in do not count.
  notified = 0;
  Task<RegisteredPatient> task = model.registerPatient(form("Okafor", "Ngozi"), draft);
  // Minus one means not completed yet. The callback copies the count at the moment of completion,
  // so a listener told only afterwards would leave 0 here and fail the check below.
  int notifiedAtCompletion = -1;
  loop_.spawn<RegisteredPatient>(std::move(task), [&](RegisteredPatient) { notifiedAtCompletion = notified; });
  ASSERT_TRUE(until([&] { return notifiedAtCompletion >= 0; }));
  EXPECT_GE(notifiedAtCompletion, 1);
  EXPECT_FALSE(model.loadDraft(draft));  // the registration took its draft
  EXPECT_EQ(model.count("active"), 1);
  // A refusal of the registry passes unchanged and refreshes nothing.
  notified = 0;
  RegistrationForm bad = form("", "Ngozi");
  try {
    await(model.registerPatient(bad, std::nullopt));
    ADD_FAILURE() << "registered without a surname";
  } catch (const std::exception&) {
  }
  EXPECT_EQ(notified, 0);
  // The listener holds a reference to notified, which is destroyed before the host, so it is taken
  // off first.
  host->unlisten(listener);
}

TEST_F(PatientsModelTest, PhotosAreReducedOnlyWhenTooLarge) {
  std::unique_ptr<EngineHost> host = facilityHost();
  // The picker captures this by reference, so assigning another path changes what the same model
  // picks next.
  std::filesystem::path chosen;
  EnginePatientsModel model(*host, [&] { return std::optional(chosen); });

  chosen = dir_ / "wide.jpg";
  writeImage(chosen, 3000, 1500, "JPG");
  std::optional<std::string> wide = model.pickAndStorePhoto();
  ASSERT_TRUE(wide);
  std::optional<Bytes> stored = model.photoBytes(*wide);
  ASSERT_TRUE(stored);
  const QImage reduced = QImage::fromData(stored->data(), static_cast<int>(stored->size()));
  // The longer side comes down to 2048 and the ratio stays: 1500 x 2048 / 3000 = 1024.
  EXPECT_EQ(reduced.size(), QSize(2048, 1024));
  // A reduced photo is stored as PNG although a JPEG was chosen; these four bytes open the PNG
  // signature.
  EXPECT_EQ(std::string(stored->begin(), stored->begin() + 4), "\x89PNG");

  chosen = dir_ / "small.jpg";
  writeImage(chosen, 1000, 800, "JPG");
  std::optional<std::string> small = model.pickAndStorePhoto();
  ASSERT_TRUE(small);
  // Within the limit the file's own bytes are stored unchanged, and the media type stays JPEG.
  EXPECT_EQ(model.photoBytes(*small), readAll(chosen));
  Statement s = host->services().database->prepare("SELECT media_type FROM blobs WHERE sha256 = ?");
  s.bindAll(*small);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), "image/jpeg");
}

TEST_F(PatientsModelTest, ExportWritesQuotedLinesIntoDownloads) {
  std::unique_ptr<EngineHost> host = boot();
  const auto home = dir_ / "home";
  setEnv("HOME", home.c_str());
  // The expected folder is built from HOME alone, so the test requires that USERPROFILE is not
  // set.
  ASSERT_EQ(std::getenv("USERPROFILE"), nullptr);
  EnginePatientsModel model(*host);
  // The stamp has whole seconds and the clock may tick during the export, so one is taken on
  // either side and the file name may carry either.
  const std::string before = EnginePatientsModel::exportStamp(model.now());
  const std::filesystem::path path = model.exportCsv(
      "patients", {{"Hospital number", "Surname"}, {"MDH/26/00001", "Ọkafọ́r"}, {"MDH/26/00002", "=cmd"}, {"", "a\"b"}});
  const std::string after = EnginePatientsModel::exportStamp(model.now());
  EXPECT_EQ(path.parent_path(), home / "Downloads");
  EXPECT_TRUE(path.filename() == "patients-" + before + ".csv" || path.filename() == "patients-" + after + ".csv")
      << path;
  const Bytes bytes = readAll(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "\"Hospital number\",\"Surname\"\n\"MDH/26/00001\",\"Ọkafọ́r\"\n\"MDH/26/00002\",\"'=cmd\"\n\"\",\"a\"\"b\"\n");
  // The same name again replaces the file whole.
  const std::filesystem::path again = model.exportCsv("patients", {{"x"}});
  // The names are equal only when both exports fall within the same second; otherwise there is no
  // replacement to check.
  if (again == path) {
    EXPECT_EQ(readAll(path), (Bytes{'"', 'x', '"', '\n'}));
  }
}

TEST_F(PatientsModelTest, CardOfferAndFamilies) {
  std::unique_ptr<EngineHost> host = facilityHost();
  signIn(*host, records);
  EnginePatientsModel model(*host);
  EXPECT_FALSE(model.cardOffer());
  // A catalogue naming only a replacement card requires none.
  cardFees(*host, {"replacement"});
  EXPECT_FALSE(model.cardOffer());

  cardFees(*host, {"family"}, 6);
  std::optional<CardOffer> offer = model.cardOffer();
  ASSERT_TRUE(offer);
  // Comparing the whole map also shows that the replacement fee set up earlier is not part of the
  // offer.
  EXPECT_EQ(offer->prices, (std::map<std::string, std::int64_t>{{"family", 200000}}));
  EXPECT_EQ(offer->familyMax, 6);

  RegisteredPatient head = await(model.registerWithCard(form("Okafor", "Chidi", "08030000101"),
                                                        CardChoice{"family"}, std::nullopt));
  await(model.registerPatient(form("Okafor", "Emeka", "08030000102"), std::nullopt));
  std::vector<FamilyOption> families = model.searchFamilies("Okafor");
  ASSERT_EQ(families.size(), 1u);  // Emeka heads no family
  EXPECT_EQ(families[0].head.patientId, head.patientId);
  // The head is not counted among those who joined.
  EXPECT_EQ(families[0].joined, 0);
  EXPECT_EQ(families[0].max, 6);
  // Six members, MemberA to MemberF with phones ending 200 to 205, bring joined from 0 to the
  // maximum of 6, at which full() turns true.
  for (int i = 0; i < 6; ++i) {
    await(model.registerWithCard(form("Member" + std::string(1, char('A' + i)), "Okafor", "0803000020" + std::to_string(i)),
                                 CardChoice{"family_member", families[0].familyId}, std::nullopt));
  }
  families = model.searchFamilies("Chidi");
  ASSERT_EQ(families.size(), 1u);
  EXPECT_EQ(families[0].joined, 6);
  EXPECT_TRUE(families[0].full());
}

}  // namespace
}  // namespace morvanta
