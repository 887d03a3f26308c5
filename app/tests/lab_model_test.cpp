/*
 * Runs the laboratory model over an engine host and checks what a caller may rely on. Queries
 * answer with nobody signed in, writes refuse first for a closed database and then for a missing
 * sign-in, and several writes in one turn of the event loop give one notice. Most tests call
 * startLab(), place an order, change it through the model and read it back with item(). Thrown
 * errors become outcomes in two layers: runLab() turns refusals into a LabError, and
 * guardedOutcome() around it handles what runLab() lets through.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <fstream>

#include "features/lab/engine_lab_model.h"
#include "support/lab_fixture.h"

namespace morvanta {
namespace {

class LabModelTest : public test::LabUiTest {
 protected:
  // Gives the sentence of a LabRefused so that tests can compare it. A call that succeeds gives
  // "(no refusal)", which matches no expected message, and an exception of another type passes
  // through and fails the test.
  static std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const LabRefused& r) {
      return r.what();
    }
    return "(no refusal)";
  }
};

TEST_F(LabModelTest, WhileClosedQueriesAreEmptyAndTheRestRefuseWithTheDatabaseFirst) {
  // The test skips startLab() and builds its own model, because the fixture's one would sit on an
  // open, signed-in host.
  std::unique_ptr<EngineHost> closed = boot();
  ASSERT_FALSE(closed->isOpen());
  ASSERT_FALSE(closed->session());
  EngineLabModel model(*closed, picker);

  EXPECT_TRUE(model.requestsOf("P-1").empty());
  EXPECT_TRUE(model.worklist().empty());
  EXPECT_TRUE(model.counts().empty());
  EXPECT_TRUE(model.historyOf("R-1").empty());
  EXPECT_TRUE(model.byAccession("A-1").empty());
  EXPECT_TRUE(model.providers().empty());
  EXPECT_TRUE(model.staffNames().empty());
  // The day needs no database either; a date such as 2026-03-04 has ten characters.
  EXPECT_EQ(model.today().size(), 10U);
  EXPECT_EQ(model.pickFile(), std::nullopt);  // needs no database

  const std::string closedMessage = EngineLabModel::kClosedMessage;
  // The preview stores nothing, yet it refuses here instead of returning no lines as the queries
  // do.
  EXPECT_EQ(refusal([&] { model.preview("R-1", {{"K", "4.1"}}); }), closedMessage);
  // Nobody is signed in either: the database is the first thing asked.
  EXPECT_EQ(refusal([&] { model.collect({"R-1"}, std::nullopt, std::nullopt, std::nullopt, std::nullopt); }),
            closedMessage);
  EXPECT_EQ(refusal([&] { model.verifyAndRelease("R-1"); }), closedMessage);
  EXPECT_EQ(refusal([&] { model.referOut({"R-1"}, 0, std::nullopt, "EP-1", std::nullopt); }), closedMessage);
}

TEST_F(LabModelTest, SignedOutQueriesAndThePreviewWorkWhileChangesAskForASignIn) {
  startLab();
  const std::string id = ordered();
  host->signOutUser();
  ASSERT_FALSE(host->session());

  const std::vector<LabRequestItem> toCollect = lab->worklist();  // "to_collect" unless told
  ASSERT_EQ(toCollect.size(), 1U);
  EXPECT_EQ(toCollect.front().request.requestId, id);
  EXPECT_TRUE(lab->worklist("released").empty());
  EXPECT_EQ(lab->requestsOf(patientId).size(), 1U);
  EXPECT_EQ(lab->counts().at("to_collect"), 1);
  EXPECT_EQ(lab->staffNames().at(doctorId), "Tunde Bakare");

  // 2.49 lies under the range's lower end of 3.5 and must come back as critical low, not merely
  // low. The preview is answered although nobody is signed in.
  const std::vector<LabLine> lines = lab->preview(id, {{"K", "2.49"}});
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines.front().flag, LabFlag::criticalLow);
  EXPECT_EQ(lines.front().range, "3.5 - 5.0");

  EXPECT_EQ(refusal([&] { lab->collect({id}, std::nullopt, std::nullopt, std::nullopt, std::nullopt); }),
            EngineLabModel::kSignedOutMessage);
  EXPECT_EQ(refusal([&] { lab->acknowledgeCritical(id, "Called"); }), EngineLabModel::kSignedOutMessage);
}

TEST_F(LabModelTest, WritesActAsTheSignedInMemberAndNotifyOnce) {
  startLab();
  const std::string id = ordered();
  int notices = 0;
  QObject::connect(lab.get(), &EngineLabModel::changed, [&] { ++notices; });
  // Notices still queued from the setup are delivered first and then forgotten, so that the count
  // below belongs to the three writes alone.
  QCoreApplication::processEvents();
  notices = 0;

  const CollectedSpecimen specimen = lab->collect({id}, "Red top", std::nullopt, std::nullopt, std::nullopt);
  lab->startWork(id);
  lab->enterResult(id, {}, std::nullopt, "manual", "ignored for manual", {{"K", "4.1"}});
  // The notice is posted to the event loop, so it arrives only once events are processed. Several
  // passes give a wrongly repeated notice time to show up.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(notices, 1);  // three writes in one turn of the loop, one repaint

  const std::vector<EventEnvelope> released = lab->verifyAndRelease(id);
  ASSERT_EQ(released.size(), 2U);
  EXPECT_EQ(released.front().actorUserId(), doctorId);
  const LabRequestItem after = item(id);
  EXPECT_EQ(after.request.status, "released");
  EXPECT_EQ(after.specimen->accessionNumber, specimen.accessionNumber);
  // The result was entered as "manual", so the provider text passed with it must not reach the
  // released version.
  EXPECT_EQ(after.released->externalProviderId, std::nullopt);
  EXPECT_EQ(after.released->registrationNumber, "MLSCN/0042");
}

TEST_F(LabModelTest, RunLabTurnsEachKindOfRefusalIntoALabError) {
  startLab();
  // A priced test due before collection.
  OrderRequest fbc;
  fbc.kind = "lab";
  // The service is found by its code, since its id comes from the demo catalogue.
  for (const CatalogService& s : host->services().controlPlane->services()) {
    if (s.code == "LAB-FBC") fbc.serviceId = s.serviceId;
  }
  const std::string unpaid = host->services().clinical->raiseOrder(visitId, host->session()->actor(), fbc)
                                 .events.front()
                                 .aggregateId();

  // A refusal that belongs to one input has no general sentence: the message is found under
  // "override_reason" and under no unrelated field such as "note".
  const LabOutcome<CollectedSpecimen> refused =
      runLab([&] { return lab->collect({unpaid}, std::nullopt, std::nullopt, std::nullopt, std::nullopt); });
  ASSERT_TRUE(refused.error);
  EXPECT_FALSE(refused.value);
  EXPECT_EQ(refused.error->general(), std::nullopt);
  EXPECT_EQ(refused.error->sentenceUnder("override_reason"), refused.error->message);
  EXPECT_NE(refused.error->message.find("is not paid"), std::string::npos);
  EXPECT_EQ(refused.error->sentenceUnder("note"), std::nullopt);

  // A callable that returns nothing gives a LabOutcome<bool>. This refusal concerns no input, so
  // its message is the general one.
  const LabOutcome<bool> blank = runLab([&] { lab->startWork("R-NONE"); });
  ASSERT_TRUE(blank.error);
  EXPECT_EQ(blank.error->general(), blank.error->message);

  // The ledger's refusal, from a chart that lost the outsourced account.
  cloud_->authorEvent("catalog.external_provider_upserted", "external_provider", "EP-1",
                      {{"provider_id", "EP-1"}, {"name", "Lagos Reference Lab"}, {"services", Json::array({"lab"})},
                       {"active", true}});
  receiveDemoFacility(*host);
  const std::string sent = ordered();
  // Removing the account directly makes the posting of the 150000 fee fail inside referOut(),
  // after the request itself was found fit to send.
  host->services().database->exec("DELETE FROM accounts WHERE code = '5300'");
  const auto ledger = runLab([&] { return lab->referOut({sent}, 150000, std::nullopt, "EP-1", std::nullopt); });
  ASSERT_TRUE(ledger.error);
  EXPECT_EQ(ledger.error->message, "Account 5300 is not in the chart of accounts.");
  EXPECT_TRUE(ledger.error->fields.empty());
  EXPECT_EQ(item(sent).request.referralId, std::nullopt);  // neither event stored

  // The return type is written out because a lambda that only throws would be deduced as void, and
  // the outcome would then be of bool.
  const auto state = runLab([]() -> int { throw StateError("this laboratory service only reads"); });
  ASSERT_TRUE(state.error);
  EXPECT_EQ(state.error->general(), "this laboratory service only reads");

  const LabOutcome<int> fine = runLab([] { return 7; });
  EXPECT_FALSE(fine.error);
  EXPECT_EQ(fine.value, 7);
}

TEST_F(LabModelTest, ABrokenCatalogueInThePreviewGivesAMessageNotACrash) {
  startLab();
  // A limit written as a number, which the format never allows.
  addTest("SVC-NA", "T-NA", "Sodium",
          Json::array({{{"component_id", "NA"}, {"name", "Sodium"}, {"result_type", "numeric"}, {"critical_low", 120}}}));
  receiveDemoFacility(*host);
  const std::string id = ordered({}, "SVC-NA");

  // runLab itself lets it pass, as it must not pretend it is a refusal.
  EXPECT_ANY_THROW(runLab([&] { return lab->preview(id, {{"NA", "140"}}); }));
  // guardedOutcome() takes a widget as owner, so a bare one stands in for the screen.
  QWidget owner;
  // The order of nesting matters: runLab() sits inside and sees refusals first, and the outer
  // guard turns the remaining exception into an error that names the test, Sodium.
  const LabOutcome<std::vector<LabLine>> shown =
      guardedOutcome(&owner, [&] { return runLab([&] { return lab->preview(id, {{"NA", "140"}}); }); });
  ASSERT_TRUE(shown.error);
  EXPECT_FALSE(shown.value);
  EXPECT_EQ(shown.error->general(),
            "The catalogue entry of Sodium cannot be read; ask the administrator to correct it in the portal.");
}

TEST_F(LabModelTest, PickedFilesBecomeAttachmentsTitledByNameInPickOrder) {
  startLab();
  // The upper-case extension must still give image/png.
  const std::filesystem::path png = dir_ / "Film.PNG";
  std::ofstream(png, std::ios::binary) << "\x89PNG";
  const std::filesystem::path pdf = dir_ / "Outside report.pdf";
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4";
  picker->next = png;
  const PickedFile first = *lab->pickFile();
  picker->next = pdf;
  const PickedFile second = *lab->pickFile();
  EXPECT_EQ(first.mediaType, "image/png");

  // Titles are the file names without their folder, in the order of the list passed in.
  const std::vector<LabAttachment> attachments = attachmentsOfPicked({first, second});
  ASSERT_EQ(attachments.size(), 2U);
  EXPECT_EQ(attachments[0].title, "Film.PNG");
  EXPECT_EQ(attachments[1].title, "Outside report.pdf");
  EXPECT_EQ(attachments[1].mediaType, "application/pdf");

  const std::string id = ordered();
  lab->collect({id}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  lab->enterResult(id, {first, second}, "See film", "manual", std::nullopt, {{"K", "4.0"}});
  // The attachments are kept as JSON text, so they are parsed again to prove that the order
  // survived storing.
  const Json stored = parseJson(item(id).result->attachments);
  ASSERT_EQ(stored.size(), 2U);
  EXPECT_EQ(stored[0]["title"], "Film.PNG");
  EXPECT_EQ(stored[1]["title"], "Outside report.pdf");

  // Past the limit: the laboratory's refusal, before the file is read.
  const std::filesystem::path huge = dir_ / "scan.pdf";
  // resize_file() needs an existing file, hence the empty one. Growing it to one byte past the
  // limit spares the test from writing that much data.
  std::ofstream(huge, std::ios::binary).close();
  std::filesystem::resize_file(huge, BlobStore::kMaxBytes + 1);
  picker->next = huge;
  const auto tooLarge = runLab([&] { return lab->pickFile(); });
  ASSERT_TRUE(tooLarge.error);
  EXPECT_EQ(tooLarge.error->general(), BlobStore::kTooLarge);
}

// The demo's own outside laboratory lists the kinds it does, so it is offered.
TEST_F(LabModelTest, ProvidersAreTheActiveOutsideLaboratories) {
  startLab();
  // Sends one provider with a single kind of service. It reaches the host when
  // receiveDemoFacility() is called after the last of them.
  const auto provider = [&](const std::string& id, const std::string& name, const std::string& kind, bool active) {
    cloud_->authorEvent("catalog.external_provider_upserted", "external_provider", id,
                        {{"provider_id", id}, {"name", name}, {"services", Json::array({kind})}, {"active", active}});
  };
  provider("EP-Z", "Zaria Labs", "lab", true);
  provider("EP-A", "Abuja Pathology", "lab", true);
  provider("EP-X", "X-ray Centre", "imaging", true);
  provider("EP-OLD", "Old Lab", "lab", false);
  receiveDemoFacility(*host);
  std::vector<std::string> names;
  for (const ExternalProvider& p : lab->providers()) names.push_back(p.name);
  // Zaria was sent before Abuja, so the order shows sorting by name. The imaging centre and the
  // inactive laboratory are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"Abuja Pathology", "Ibadan Diagnostics", "Zaria Labs"}));
}

}  // namespace
}  // namespace morvanta
