/*
 * Exercises the document library at three depths: the plain rules for the details line and a
 * copy's file name, the engine model's refusals, and the screen with its two panels. A document
 * starts as an event authored in the cloud, reaches the host when the test receives it, and
 * becomes an entry the screen lists. Opening one writes a copy into the host's temporary folder
 * and passes its file URL to a fake launcher. Tests therefore publish, then receive, and look at a
 * screen that is shown afterwards or reloaded.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "core/format.h"
#include "crypto/sha256.h"
#include "features/documents/documents_rules.h"
#include "features/documents/documents_screen.h"
#include "features/documents/engine_documents_model.h"
#include "features/shell/engine_shell_model.h"
#include "host/engine_services.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "sync/blob_store.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(DocumentsRules, TheDetailsLineAndTheCopysName) {
  LibraryVersion v;
  v.category = "sop";
  v.version = 3;
  v.effectiveOn = "2026-01-05";
  EXPECT_EQ(documentDetails(v), "SOP · version 3 · in effect from " + formatDateOnly("2026-01-05"));
  v.category = "memo";
  v.effectiveOn.clear();
  v.expiresOn = "2027-01-05";
  // The category memo comes out as it went in, while sop became SOP. An empty effective date
  // leaves its place blank, hence the two spaces before the dot, and the expiry is added when
  // there is one.
  EXPECT_EQ(documentDetails(v), "memo · version 3 · in effect from  · expires " + formatDateOnly("2027-01-05"));

  const std::string longest(100, 'a');
  // An id is kept as the file name if it is 1 to 100 characters of the plain kind, such as
  // letters, digits, hyphen and underscore. Anything else, even a single dot, is replaced by the
  // hash of the whole id. So 100 characters give a name of 104 with the ending, and 101 give 64
  // hex digits plus the ending, 68.
  const struct {
    std::string id;
    std::string name;
  } cases[] = {
      {"01HZX_doc-7", "01HZX_doc-7.pdf"},
      {longest, longest + ".pdf"},
      {longest + "a", sha256Hex(std::string_view(longest + "a")) + ".pdf"},
      {"../x", sha256Hex(std::string_view("../x")) + ".pdf"},
      {"a b", sha256Hex(std::string_view("a b")) + ".pdf"},
      {"", sha256Hex(std::string_view("")) + ".pdf"},
      {"doc.pdf", sha256Hex(std::string_view("doc.pdf")) + ".pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(documentCopyName(c.id), c.name) << c.id;
}

// --- The model and the screen over a real engine ---

struct FakeOpener final : LinkLauncher {
  std::vector<QUrl> opened;
  // The answer open() gives. False plays a system that could not start a viewer; the URL is
  // recorded either way.
  bool starts = true;
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return starts;
  }
};

class DocumentsScreenTest : public test::ReceptionTest {
 protected:
  void start() {
    host = signedInHost(2);  // the nurse
    // Shared, so the test can still read what was opened while the model holds the launcher.
    launcher = std::make_shared<FakeOpener>();
    model = std::make_unique<EngineDocumentsModel>(*host, launcher);
    shellModel = std::make_unique<EngineShellModel>(*host);
    const std::string bytes = "%PDF-1.4 hand hygiene";
    // Put straight into the host's blob store, so a document published with this hash can be
    // opened without any download.
    pdf = host->services()
              .blobs->put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "application/pdf")
              .sha256;
  }
  void TearDown() override {
    // Popups go first and pending events are run while everything still exists. Then the screen
    // goes before the two models it refers to, and the models before their host. A test that never
    // called start() has null pointers here, which reset() accepts.
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shellModel.reset();
    model.reset();
    host.reset();
  }
  void show() {
    // The new screen is built before the assignment destroys the old one. Widget pointers taken
    // from the old screen are invalid afterwards.
    screen = std::make_unique<DocumentsScreen>(*shellModel, *model);
    applyTheme(screen.get());
    showAt(*screen, 1000, 900);
    settle();
  }
  // Must-read for everyone unless `others` names the roles it is for.
  void publish(const std::string& id, const std::string& title, bool forEveryone, Json extra = Json::object()) {
    Json p = {{"document_id", id}, {"version", 1}, {"title", title}, {"category", "policy"},
              {"blob_sha256", pdf}, {"effective_on", "2026-01-05"}};
    if (!forEveryone) {
      // A role the nurse does not hold, so the document is listed for her but is not must-read.
      p["audience"] = "roles";
      p["role_ids"] = Json::array({"R-NOBODY"});
    }
    // Merged last, so an extra field replaces a default of the same name: a blob_sha256 given here
    // takes the place of the stored PDF's hash.
    for (auto& [k, v] : extra.items()) p[k] = v;
    // This reaches the cloud alone; the host knows nothing of the document until received() is
    // called.
    cloud_->authorEvent("library.document_published", "library", id, std::move(p));
  }
  void received() {
    receiveDemoFacility(*host);
    settle();
    // Tests may receive before a screen exists; one that is already up is told to reload.
    if (screen) {
      screen->reload();
      settle();
    }
  }
  // A missing panel yields a marker instead of a crash, which lets a test assert that the panel is
  // absent.
  QString panelTitle(const char* key) {
    auto* p = screen->findChild<Panel*>(key);
    return p ? p->findChild<QLabel*>("panel.title")->text() : QString("<none>");
  }
  int linesIn(const char* key) {
    int n = 0;
    // The title, details and summary inside an entry share its name prefix, so they are left out
    // and each document counts once: documents.entry.D-3 adds 1, documents.entry.title adds 0. An
    // id beginning with one of those three words would be missed. The panel must exist.
    for (QWidget* w : screen->findChild<Panel*>(key)->findChildren<QWidget*>()) {
      n += w->objectName().startsWith("documents.entry.") && !w->objectName().startsWith("documents.entry.title") &&
           !w->objectName().startsWith("documents.entry.details") && !w->objectName().startsWith("documents.entry.summary");
    }
    return n;
  }
  QPushButton* readButton(const std::string& id) {
    return screen->findChild<QPushButton*>(qs("documents.read." + id));
  }

  std::unique_ptr<EngineHost> host;
  std::shared_ptr<FakeOpener> launcher;
  std::unique_ptr<EngineDocumentsModel> model;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<DocumentsScreen> screen;
  std::string pdf;
};

TEST_F(DocumentsScreenTest, NoDocumentShowsTheEmptyLibraryAndEveryUnreadOneAnEmptySecondPanel) {
  start();
  show();
  EXPECT_EQ(panelTitle("documents.toRead"), "<none>");
  EXPECT_EQ(panelTitle("documents.rest"), "Documents");
  EXPECT_EQ(text(screen.get(), "documents.none"), "No document is in the library yet.");
  publish("D-1", "Hand hygiene", true);
  publish("D-2", "Fire drill", true);
  received();
  EXPECT_EQ(panelTitle("documents.toRead"), "For you to read (2)");
  // The second panel's title depends on the first: alone it is called Documents, below a panel of
  // unread ones Everything else. It stays even with no line in it.
  EXPECT_EQ(panelTitle("documents.rest"), "Everything else");
  EXPECT_EQ(linesIn("documents.rest"), 0);
  EXPECT_EQ(screen->findChild<QWidget*>("documents.none"), nullptr);
}

TEST_F(DocumentsScreenTest, OpeningEnablesIHaveReadItWhichMovesTheDocumentAndLeavingForgetsIt) {
  start();
  publish("D-1", "Hand hygiene", true, {{"summary", "Five moments."}, {"expires_on", "2027-01-05"}});
  publish("D-2", "Fire drill", true);
  publish("D-3", "Board minutes", false, {{"category", "minutes"}});
  publish("D-4", "Operating licence", false, {{"category", "licence"}});
  // No blob with this hash is in the store, so the entry is listed with a pill in place of its
  // open button.
  publish("D-5", "Not yet here", false, {{"blob_sha256", std::string(64, 'c')}});
  received();
  show();
  EXPECT_EQ(panelTitle("documents.toRead"), "For you to read (2)");
  EXPECT_EQ(panelTitle("documents.rest"), "Everything else");
  EXPECT_EQ(linesIn("documents.rest"), 3);
  auto* away = screen->findChild<QWidget*>("documents.entry.D-5")->findChild<Pill*>("documents.away");
  ASSERT_NE(away, nullptr);
  EXPECT_EQ(away->toolTip(), "It arrives with the next sync.");
  EXPECT_EQ(screen->findChild<QPushButton*>("documents.open.D-5"), nullptr);
  EXPECT_EQ(readButton("D-3"), nullptr);  // not must-read: no button

  QPushButton* read = readButton("D-1");
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->isEnabled());
  EXPECT_EQ(read->toolTip(), "Open it first");
  saveScreenshot(*screen, "documents-unread");

  click(screen.get(), "documents.open.D-1");
  settle();
  ASSERT_EQ(launcher->opened.size(), 1u);
  const std::filesystem::path copy = host->temporaryFolder() / "D-1.pdf";
  EXPECT_EQ(launcher->opened.front(), QUrl::fromLocalFile(qs(copy.string())));
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The mask strips the file type bits; what remains must be read and write for the owner and
  // nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(screen->entries().size(), 5u);  // opening reloads nothing
  read = readButton("D-1");
  ASSERT_TRUE(read && read->isEnabled());
  EXPECT_TRUE(read->toolTip().isEmpty());
  // Opening counts for that one document; its neighbour stays disabled.
  EXPECT_FALSE(readButton("D-2")->isEnabled());

  click(screen.get(), "documents.read.D-1");
  settle();
  EXPECT_EQ(Snackbar::current(screen.get())->text(), DocumentsScreen::kMarked);
  EXPECT_EQ(panelTitle("documents.toRead"), "For you to read (1)");
  // The three from before plus D-1, which has left the upper panel.
  EXPECT_EQ(linesIn("documents.rest"), 4);
  auto* moved = screen->findChild<Panel*>("documents.rest")->findChild<QWidget*>("documents.entry.D-1");
  ASSERT_NE(moved, nullptr);
  // The label may shorten what it shows to fit, so the full text is compared.
  const QString pill = moved->findChild<Pill*>()->findChild<ElidedLabel*>("pill.text")->fullText();
  EXPECT_TRUE(pill.startsWith("Read ")) << pill.toStdString();
  // A second mark of the same version is refused, word for word.
  screen->markRead("D-1");
  settle();
  EXPECT_EQ(Snackbar::current(screen.get())->text(), "You have already read this version.");
  saveScreenshot(*screen, "documents-one-read");

  // Opened on this screen only: the next one starts disabled again.
  click(screen.get(), "documents.open.D-2");
  settle();
  EXPECT_TRUE(readButton("D-2")->isEnabled());
  show();
  EXPECT_FALSE(readButton("D-2")->isEnabled());
}

TEST_F(DocumentsScreenTest, AnIdThatIsNoPlainNameIsHashedAndAFailureToStartShowsNothing) {
  start();
  publish("../../x", "Escaping", true);
  publish("D-6", "Nowhere to start", true);
  received();
  show();
  // The object name is the prefix documents.open. followed by the raw id ../../x, hence the three
  // dots in a row.
  click(screen.get(), "documents.open.../../x");
  settle();
  ASSERT_EQ(launcher->opened.size(), 1u);
  const std::filesystem::path copy = host->temporaryFolder() / (sha256Hex(std::string_view("../../x")) + ".pdf");
  EXPECT_EQ(launcher->opened.front().toLocalFile().toStdString(), copy.string());
  EXPECT_TRUE(std::filesystem::exists(copy));
  // Two levels above the temporary folder is where the id would have led had it been used as a
  // path.
  EXPECT_FALSE(std::filesystem::exists(host->temporaryFolder().parent_path().parent_path() / "x.pdf"));
  EXPECT_FALSE(std::filesystem::exists(host->temporaryFolder().parent_path().parent_path() / "x"));

  launcher->starts = false;
  click(screen.get(), "documents.open.D-6");
  settle();
  EXPECT_EQ(Snackbar::current(screen.get()), nullptr);
  // A document whose viewer did not start does not count as opened, so it cannot be marked as
  // read.
  EXPECT_FALSE(readButton("D-6")->isEnabled());
  EXPECT_EQ(screen->opened().count("D-6"), 0u);
}

TEST_F(DocumentsScreenTest, WhileClosedTheLibraryIsEmptyAndBothActionsRefuse) {
  // Booted but never enrolled, so its database is closed.
  std::unique_ptr<EngineHost> closed = boot();
  EngineDocumentsModel m(*closed, std::make_shared<FakeOpener>());
  // Turns the outcome into text: the error's message, or a fixed phrase on success, so both can be
  // compared in the same way.
  const auto refusal = [](auto&& call) {
    const auto out = runDocuments(call);
    return out.error ? out.error->message : std::string("went through");
  };
  EXPECT_TRUE(m.entries().empty());
  EXPECT_EQ(refusal([&] { return m.open("D-1"); }), kDatabaseClosedSentence);
  EXPECT_EQ(refusal([&] { return m.markRead("D-1"); }), kDatabaseClosedSentence);
}

TEST_F(DocumentsScreenTest, OpenNeedsTheDatabaseButNobodySignedInAndMarkingNeedsBoth) {
  start();
  publish("D-1", "Hand hygiene", true);
  publish("D-5", "Not yet here", true, {{"blob_sha256", std::string(64, 'c')}});
  received();
  const auto refusal = [](auto&& call) {
    const auto out = runDocuments(call);
    return out.error ? out.error->message : std::string("went through");
  };
  // Checked while the nurse is signed in and the database is open, so the absent file is the one
  // reason left to refuse.
  EXPECT_EQ(refusal([&] { return model->open("D-5"); }), EngineDocumentsModel::kNotHere);
  EngineShellModel(*host).signOut();
  settle();
  EXPECT_EQ(refusal([&] { return model->markRead("D-1"); }), kSignInFirstSentence);
  EXPECT_EQ(refusal([&] { return model->open("D-1"); }), "went through");
  EXPECT_FALSE(model->entries().front().mustRead);  // nobody signed in: nothing is must-read
}

}  // namespace
}  // namespace morvanta
