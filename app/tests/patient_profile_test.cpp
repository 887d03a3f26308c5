/*
 * Drives the patient profile screen through its widgets on a test device and checks what it loads,
 * shows and writes. The fixture builds the models a profile reads, opens screens on them, and
 * records the back and open-patient callbacks. Tests that change roles author them on the cloud,
 * let the device receive them, sign in as that member and only then open a screen. Work on the
 * page finishes asynchronously, so checks settle the loop or wait on a condition first. Results
 * are read from widgets found by object name, from the screen's own state, and from the device's
 * events table.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include "features/shell/engine_shell_model.h"
#include "features/billing/engine_billing_model.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/consulting_widgets.h"
#include "features/immunisation/engine_immunisation_model.h"
#include "features/lab/engine_lab_model.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/messages/engine_messages_model.h"
#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_profile_screen.h"
#include "features/patients/profile_dialogs.h"
#include "features/patients/profile_rules.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/print_preview.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/wards/engine_wards_model.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "support/clinical_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "visits/local_day.h"

namespace morvanta {
namespace {

// One "clinical.record_read" as written.
struct Read {
  std::string what;
  std::string by;
  bool breakGlass;
  // Memberwise comparison lets whole vectors of reads be compared, so a missing, extra or
  // reordered read fails, and so does a wrong reader or a wrong break glass flag.
  bool operator==(const Read&) const = default;
};
// GoogleTest uses this to print the values when an EXPECT_EQ on reads fails; without it the
// message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Read& r) {
  return out << r.what << " by " << r.by << (r.breakGlass ? " (break glass)" : "");
}

// Adds to the clinical fixture the models a profile needs and helpers to open and work the page.
// Tests keep their screens in local variables, so the screens are destroyed before the models they
// refer to.
class PatientProfileTest : public test::ClinicalTest {
 protected:
  // Every role of the demo members given these permissions on the portal.
  void grantMember(std::size_t member, Json permissions) {
    ControlPlane& cp = *host->services().controlPlane;
    const std::optional<StaffUser> user = cp.userByEmail(cloud_->demoMembers().at(member).email);
    // A failed ASSERT here returns from this helper only; the calling test carries on with the
    // member's old permissions.
    ASSERT_TRUE(user);
    // The permissions are written to the role, not to the member, so anyone else holding the same
    // role gets them as well. The given list is sent as the role's whole permission set under the
    // same id and name.
    for (const StaffRole& role : cp.rolesOf(*user)) {
      cloud_->authorEvent("role.upserted", "role", role.roleId,
                          {{"role_id", role.roleId}, {"name", role.name}, {"permissions", permissions},
                           {"is_system", false}});
    }
    // The events are authored on the cloud, so the device has to receive them before the new
    // permissions can count there.
    receiveDemoFacility(*host);
  }

  // Ends the current session and signs in the member at this index. Tests call grantMember first,
  // so that the new session starts after the changed role has arrived on the device.
  void as(std::size_t member) {
    host->signOutUser();
    signIn(*host, member);
  }

  // A device with the demo facility, the doctor's notes, orders and problem
  // on a patient with one visit, and the models a profile reads.
  void startProfile() {
    // This has to come first, since the note and the order below are written through the model, on
    // the visit and under the session that it sets up.
    start();
    model->writeNote(visitId, {{"B54", "Unspecified malaria", true}}, std::nullopt,
                     {"Fever for 3 days", "", "Temp 38.5", "Malaria", "ACT"}, std::nullopt);
    OrderRequest rx{.kind = "prescription"};
    rx.detail = {{"drug", "Artemether-lumefantrine"}, {"dose", "4 tablets"}};
    model->raiseOrder(visitId, rx);
    patients = std::make_unique<EnginePatientsModel>(*host);
    reception = std::make_unique<EngineReceptionModel>(*host);
    billing = std::make_unique<EngineBillingModel>(*host, loop_);
    lab = std::make_unique<EngineLabModel>(*host);
    radiology = std::make_unique<EngineRadiologyModel>(*host);
    wards = std::make_unique<EngineWardsModel>(*host);
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
    maternity = std::make_unique<EngineMaternityModel>(*host);
    immunisation = std::make_unique<EngineImmunisationModel>(*host);
    messages = std::make_unique<EngineMessagesModel>(*host);
  }

  // Shows the screen and returns once its first load has ended. The two callback records are
  // cleared first, so a test sees only what this screen reported. The caller owns the screen,
  // which works on the fixture's models by reference or pointer.
  std::unique_ptr<PatientProfileScreen> open(const std::string& patient, int width = 1280) {
    backs = 0;
    opened.clear();
    auto screen = std::make_unique<PatientProfileScreen>(
        *shellModel(), *patients, patient, [this] { ++backs; },
        [this](const std::string& id) { opened.push_back(id); }, *reception, [](const PatientSummary&) {}, *billing,
        [](const PatientSummary&) {}, ProfileModels{*model, printing.get(), lab.get(), radiology.get(), wards.get(), maternity.get(),
                      immunisation.get(), messages.get()});
    applyTheme(screen.get());
    showAt(*screen, width, 900);
    // Both conditions are needed: before the first reload the screen may not be loading yet, so
    // the loading flag alone could end the wait too early. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    EXPECT_TRUE(until([&] { return screen->reloads() > 0 && !screen->loading(); }));
    return screen;
  }

  // Built on first use and then kept, so the screens a test opens one after another share one
  // shell model.
  EngineShellModel* shellModel() {
    if (!shell) shell = std::make_unique<EngineShellModel>(*host);
    return shell.get();
  }

  // Returns the reads written since the last call, in the order the device wrote them, and moves
  // the caller's counter to the total. With seen at 2 and five events stored, it returns the last
  // three and leaves seen at 5.
  std::vector<Read> readsSince(std::size_t& seen) {
    std::vector<Read> all;
    Statement s = host->services().database->prepare(
        "SELECT payload FROM events WHERE event_type = 'clinical.record_read' ORDER BY device_seq");
    while (s.step()) {
      const Json p = parseJson(s.text(0));
      all.push_back({p.value("what", ""), p.value("read_by", ""), p.value("break_glass", false)});
    }
    // The min keeps the start of the copy inside the vector even when the counter is larger than
    // the number of events found.
    std::vector<Read> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return fresh;
  }

  // The member must already be a user on this device, because the lookup result is dereferenced
  // without a check.
  std::string userOf(std::size_t member) {
    return host->services().controlPlane->userByEmail(cloud_->demoMembers().at(member).email)->userId;
  }

  // The label becomes part of the button's object name, so it has to match the tab's text exactly,
  // spaces and capitals included.
  static void selectTab(PatientProfileScreen& screen, const std::string& label) {
    click(&screen, ("profile.tab." + label).c_str());
    settle();
  }

  // The menu entry of the value, triggered as a click on it would.
  static bool choose(PatientProfileScreen& screen, const std::string& value) {
    // An entry that the menu does not hold gives false, which lets callers assert that the action
    // was offered before they look at its effect.
    auto* entry = screen.findChild<QAction*>(qs("profile.more." + value));
    if (!entry) return false;
    entry->trigger();
    settle();
    return true;
  }
  static std::vector<std::string> moreOf(PatientProfileScreen& screen) {
    std::vector<std::string> out;
    for (QAction* a : screen.findChildren<QAction*>()) {
      // The prefix "profile.more." is 13 characters long, so "profile.more.replaceCard" yields
      // "replaceCard". Tests compare the result as a vector, so the order of the entries counts
      // too.
      if (a->objectName().startsWith("profile.more.")) out.push_back(a->objectName().mid(13).toStdString());
    }
    return out;
  }
  // Resizes the window until the page gives its content that width; the
  // page's scroll bar may come or go with the new width.
  static int contentWidth(PatientProfileScreen& screen, int content) {
    // Each pass corrects the window by the remaining difference: with a window of 1000, 950
    // available and 900 wanted, it is resized to 950. If a scroll bar then changes the width, the
    // next pass corrects again. Three passes at most prevent an endless back and forth, and the
    // caller compares the returned width with the one it asked for.
    for (int i = 0; i < 3 && screen.availableWidth() != content; ++i) {
      screen.resize(screen.width() + content - screen.availableWidth(), 900);
      settle();
    }
    return screen.availableWidth();
  }
  // Clicks a candidate's row in the merge dialog. It settles first so that rows rebuilt after a
  // search are in place, and again afterwards so that the choice has taken effect. A missing row
  // ends this helper only, not the test.
  static void pick(QWidget* dialog, const std::string& patient) {
    settle();
    auto* row = dialog->findChild<QWidget*>(qs("merge.candidate." + patient));
    ASSERT_NE(row, nullptr) << patient;
    QTest::mouseClick(row, Qt::LeftButton);
    settle();
  }
  // Gives an empty string when no snack bar is present, so tests can wait for a message with a
  // plain check for non-empty text.
  static QString snack(QWidget* over) {
    Snackbar* s = Snackbar::current(over);
    return s ? s->text() : QString();
  }
  // Counts the stored events of one type; tests take the count before and after an action to prove
  // that it wrote something or nothing. COUNT gives a row even for zero events, so -1 means the
  // query itself gave no row.
  std::int64_t eventsOf(const std::string& type) {
    Statement s = host->services().database->prepare("SELECT COUNT(*) FROM events WHERE event_type = ?");
    s.bindAll(type);
    return s.step() ? s.int64(0) : -1;
  }

  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<EnginePatientsModel> patients;
  std::unique_ptr<EngineReceptionModel> reception;
  std::unique_ptr<EngineBillingModel> billing;
  std::unique_ptr<EngineLabModel> lab;
  std::unique_ptr<EngineRadiologyModel> radiology;
  std::unique_ptr<EngineWardsModel> wards;
  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<EngineMaternityModel> maternity;
  std::unique_ptr<EngineImmunisationModel> immunisation;
  std::unique_ptr<EngineMessagesModel> messages;
  // Filled by the callbacks that open passes to the screen: backs counts requests to go back, and
  // opened lists the patient ids the screen asked to open. Both start afresh with each call of
  // open.
  int backs = 0;
  std::vector<std::string> opened;
};

// What a reload reads, in its order, with the gated reads given.
std::vector<std::string> loadsWith(std::vector<std::string> extra) {
  const auto has = [&](const char* name) { return std::find(extra.begin(), extra.end(), name) != extra.end(); };
  std::vector<std::string> out = {"record", "visits", "queueEntries"};
  for (const std::string& e : extra) {
    // These four reads have fixed places further down and are held back here; the others keep the
    // caller's order. A new read with a late place must be named both here and in one of the loops
    // below, or it would be listed twice. For example, labRequests alone gives record, visits,
    // queueEntries, staffNames, labRequests, admissions, immunisation, card.
    if (e != "labRequests" && e != "imagingRequests" && e != "pregnancies" && e != "messages") out.push_back(e);
  }
  out.push_back("staffNames");
  for (const char* gated : {"labRequests", "imagingRequests"}) {
    if (has(gated)) out.push_back(gated);
  }
  out.insert(out.end(), {"admissions", "immunisation"});
  for (const char* gated : {"pregnancies", "messages"}) {
    if (has(gated)) out.push_back(gated);
  }
  out.push_back("card");
  return out;
}

// Runs one pass per role: open the profile, visit two clinical tabs, cause a reload, then compare
// the loads and the audit events with the table. The audit counter runs across the passes, so a
// read written late in one pass would show up in the next.
TEST_F(PatientProfileTest, WhatEachRoleLoadsAndWhichReadsAreWritten) {
  startProfile();
  struct Role {
    const char* name;
    std::size_t member;
    Json permissions;
    std::vector<std::string> loads;
    std::vector<std::string> readsOnOpening;  // the views written by the opening and the two tabs
    // True where the Clinical Records tab must show the refusal text instead of notes. The hint
    // beside it says whether the break glass button is offered, and it also selects the wording of
    // the refusal.
    bool clinicalRefused;
    bool hint;
  };
  const std::vector<Role> roles = {
      {"summary only", 2, Json::array({"patients.search", "patients.summary.view"}), loadsWith({"summary"}),
       {"summary"}, true, false},
      {"record view", 3, Json::array({"patients.search", "consulting.record.view"}),
       loadsWith({"summary", "notes", "problems", "orders", "vitals", "documents", "labRequests", "imagingRequests",
                  "pregnancies"}),
       {"notes", "results"}, false, false},
      {"laboratory worklist only", 4, Json::array({"patients.search", "laboratory.worklist.view"}),
       loadsWith({"labRequests"}), {}, true, false},
      {"maternal care and sending messages", 4,
       Json::array({"patients.search", "wards.maternal.record", "communications.send"}),
       loadsWith({"pregnancies", "messages"}), {}, true, false},
      {"break glass, before the grant", 0,
       Json::array({"patients.search", "patients.summary.view", "consulting.record.break_glass"}),
       loadsWith({"summary"}), {"summary"}, true, true},
  };
  std::size_t seen = 0;
  // The result is dropped on purpose: the call only moves the counter past reads that were written
  // before the first role opens a profile.
  readsSince(seen);
  for (const Role& role : roles) {
    SCOPED_TRACE(role.name);
    grantMember(role.member, role.permissions);
    as(role.member);
    const std::string user = userOf(role.member);
    std::unique_ptr<PatientProfileScreen> screen = open(patientId);
    EXPECT_EQ(screen->loadsRun(), role.loads);
    selectTab(*screen, "Clinical Records");
    EXPECT_EQ(shown(screen.get(), "profile.record.refused"), role.clinicalRefused);
    if (role.clinicalRefused) {
      EXPECT_EQ(text(screen.get(), "profile.record.refused"), qs(refusedRecordText(role.hint)));
      // The refused view still enters the screen's set, although no event is expected for it: the
      // summary-only role has "notes" in the set here, while its list of written reads holds just
      // "summary".
      EXPECT_TRUE(screen->auditedViews().contains("notes"));
    } else {
      EXPECT_TRUE(shown(screen.get(), "profile.notes"));
    }
    selectTab(*screen, "Laboratory");
    // The same tab twice, and a reload that a sync pass causes, write nothing more.
    selectTab(*screen, "Laboratory");
    // Taken before the sync refresh, so that the wait below can end only on a reload that came
    // after this point.
    const int reloads = screen->reloads();
    host->refreshSyncState();
    EXPECT_TRUE(until([&] { return screen->reloads() > reloads; }));
    std::vector<Read> expected;
    for (const std::string& view : role.readsOnOpening) expected.push_back({view, user, false});
    EXPECT_EQ(readsSince(seen), expected);
    EXPECT_EQ(shown(screen.get(), "profile.breakGlass"), role.hint);
    // Only the break glass row uses member 0; the other roles are finished here, and the rest of
    // the loop body covers the grant.
    if (role.member != 0) continue;

    // The grant: the set empties, the selected view is written under it.
    selectTab(*screen, "Clinical Records");
    click(screen.get(), "profile.breakGlass");
    settle();
    auto* dialog = openDialog<ReasonDialog>("reason.dialog");
    ASSERT_NE(dialog, nullptr);
    type(dialog, "reason.text", "Unconscious in A&E");
    click(dialog, "reason.confirm");
    // Waiting for a set of exactly one view shows that the views gathered before the grant were
    // dropped and the selected tab was entered again. Without that, reads under break glass of
    // views already seen would go unrecorded.
    EXPECT_TRUE(until([&] { return screen->gates().breakGlass && screen->auditedViews().size() == 1; }));
    EXPECT_EQ(screen->auditedViews(), (std::set<std::string>{"notes"}));
    EXPECT_EQ(readsSince(seen), (std::vector<Read>{{"full", user, true}, {"notes", user, true}}));
    EXPECT_EQ(screen->loadsRun(), loadsWith({"summary", "notes", "problems", "orders", "vitals", "documents",
                                             "labRequests", "imagingRequests", "pregnancies"}));
    EXPECT_FALSE(shown(screen.get(), "profile.record.refused"));
    EXPECT_TRUE(shown(screen.get(), "breakglass.bar"));
    EXPECT_FALSE(shown(screen.get(), "profile.breakGlass"));
    ASSERT_NE(Snackbar::current(screen.get()), nullptr);
    EXPECT_EQ(Snackbar::current(screen.get())->text(),
              "Record opened under break glass. Every read is audited and reported to management.");
    selectTab(*screen, "Prescriptions");  // the same view
    selectTab(*screen, "Overview");
    const int before = screen->reloads();
    host->refreshSyncState();
    EXPECT_TRUE(until([&] { return screen->reloads() > before; }));
    // The summary was already written when the page opened, but before the grant. It is written
    // once more now with the break glass flag, while Prescriptions and the sync reload add
    // nothing.
    EXPECT_EQ(readsSince(seen), (std::vector<Read>{{"summary", user, true}}));
    saveScreenshot(*screen, "profile-break-glass");
  }
}


// One cancelled visit and 24 new ones make the 25 that the count must state. A second patient with
// a single visit checks the singular wording.
TEST_F(PatientProfileTest, VisitsCountRowsAndQueueLines) {
  startProfile();
  const Actor doctor = host->session()->actor();
  VisitService& visits = *host->services().visits;
  visits.cancel(visitId, doctor, "Opened twice");
  for (int i = 0; i < 24; ++i) openVisit(patientId);
  const std::string once = registered(*host, "Bello", "Musa");
  openVisit(once);

  std::unique_ptr<PatientProfileScreen> screen = open(patientId);
  selectTab(*screen, "Visits");
  EXPECT_EQ(text(screen.get(), "profile.visits.count"), "25 visits on this device");
  // This name hides the helper function of the same name until the end of the test. It refers to
  // the screen's own data, so it must not be used after something reloads the page.
  const std::vector<Visit>& shown = screen->data().visits;
  ASSERT_EQ(shown.size(), 25u);
  int rows = 0, withLines = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const std::string id = shown[i].visitId;
    rows += screen->findChild<QWidget*>(qs("profile.visit." + id)) != nullptr;
    const bool lines = screen->findChild<QWidget*>(qs("profile.visit.entries." + id)) != nullptr;
    withLines += lines;
    // Only the first 20 visits carry their queue lines: index 19 has them and index 20 does not,
    // though both have a row.
    EXPECT_EQ(lines, i < 20) << i;
  }
  EXPECT_EQ(rows, 25);
  EXPECT_EQ(withLines, 20);
  // The oldest, cancelled with a reason, is the last row; its entry lines are not read.
  EXPECT_EQ(shown.back().visitId, visitId);
  QWidget* cancelled = screen->findChild<QWidget*>(qs("profile.visit." + visitId));
  QStringList texts;
  for (QLabel* l : cancelled->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("reason: Opened twice")) << texts.join(" | ").toStdString();
  EXPECT_TRUE(texts.contains("Cancelled"));
  saveScreenshot(*screen, "profile-visits");

  std::unique_ptr<PatientProfileScreen> single = open(once);
  selectTab(*single, "Visits");
  EXPECT_EQ(text(single.get(), "profile.visits.count"), "1 visit on this device");
}

// Amending a note and resolving a problem hang on separate permissions, and the record view alone
// gives neither. The passes share one device, so the amendment saved in the second pass is still
// on the note in the third.
TEST_F(PatientProfileTest, AmendAndResolveFollowTheirKeys) {
  startProfile();
  model->addProblem(patientId, {"I10", "Essential (primary) hypertension"});
  struct Case {
    const char* name;
    Json keys;
    bool amend;
    bool resolve;
  };
  const std::vector<Case> cases = {
      {"record view alone", Json::array({"patients.search", "consulting.record.view"}), false, false},
      {"with amend", Json::array({"patients.search", "consulting.record.view", "consulting.note.amend"}), true, false},
      {"with write", Json::array({"patients.search", "consulting.record.view", "consulting.note.write"}), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    grantMember(1, c.keys);
    as(1);
    std::unique_ptr<PatientProfileScreen> screen = open(patientId);
    selectTab(*screen, "Clinical Records");
    ASSERT_FALSE(screen->data().notes.empty());
    ASSERT_FALSE(screen->data().problems.empty());
    const std::string noteId = screen->data().notes.front().note.noteId;
    EXPECT_EQ(screen->findChild<QPushButton*>(qs("note.amend." + noteId)) != nullptr, c.amend);
    // This holds in the third pass too, when the note already carries an amendment: the profile
    // shows no history button.
    EXPECT_EQ(screen->findChild<QPushButton*>("note.history"), nullptr);
    for (const Problem& p : screen->data().problems) {
      EXPECT_EQ(screen->findChild<QPushButton*>(qs("profile.resolveProblem." + p.problemId)) != nullptr, c.resolve)
          << p.problemId;
    }
    if (c.amend) {
      // The amendment saved through the consulting dialog reloads the profile.
      click(screen.get(), ("note.amend." + noteId).c_str());
      settle();
      auto* amend = openDialog<AmendNoteDialog>();
      ASSERT_NE(amend, nullptr);
      type(amend, "amend.reason", "Plan clarified");
      click(amend, "amend.save");
      EXPECT_TRUE(until([&] { return screen->data().notes.front().amendments.size() == 1; }));
      // Index 2 is the Clinical Records tab, so the reload after saving must leave the user where
      // they were.
      EXPECT_EQ(screen->selectedTab(), 2);
    }
    if (!c.resolve) continue;

    // Copied by value because resolving reloads the page's data, and a reference into the old list
    // might not survive that.
    const Problem problem = screen->data().problems.front();
    click(screen.get(), ("profile.resolveProblem." + problem.problemId).c_str());
    settle();
    auto* dialog = openDialog<ReasonDialog>("reason.dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Resolve the problem");
    EXPECT_EQ(text(dialog, "reason.message"), qs(problem.icd10Code + " " + problem.term + " stays on the list as resolved."));
    type(dialog, "reason.text", "Controlled on treatment");
    click(dialog, "reason.confirm");
    // The problem is searched by id and not by position, as its place in the list may change once
    // it is resolved. If it is missing, the wait goes on and finally fails.
    EXPECT_TRUE(until([&] {
      for (const Problem& p : screen->data().problems) {
        if (p.problemId == problem.problemId) return p.status == "resolved";
      }
      return false;
    }));
    EXPECT_EQ(screen->findChild<QPushButton*>(qs("profile.resolveProblem." + problem.problemId)), nullptr);
    EXPECT_FALSE(screen->lastError().has_value());
    EXPECT_EQ(screen->selectedTab(), 2);
    saveScreenshot(*screen, "profile-clinical-records");
  }
}

// The blocks build on one database in sequence: a merged record with and without a survivor, an
// unknown patient, the header's breakpoint, a refused break glass and a failed load. Their order
// matters, because later blocks use the survivor registered at the start.
TEST_F(PatientProfileTest, MergedMissingNarrowRefusedAndFailed) {
  startProfile();
  const std::string survivor = registered(*host, "Okafor", "Adaeze");
  EngineDatabase& db = *host->services().database;
  // The merged state is written straight into the table, so the page can be checked on it without
  // going through the merge dialog or its rules.
  db.prepare("UPDATE patients SET status = 'merged', merged_into = ? WHERE patient_id = ?").bindAll(survivor, patientId).run();
  {
    std::unique_ptr<PatientProfileScreen> screen = open(patientId);
    const std::string number = screen->data().record->patient.hospitalNumber;
    EXPECT_EQ(text(screen.get(), "profile.mergedNote"), qs(mergedNoteText(number)));
    click(screen.get(), "profile.openSurvivor");
    settle();
    EXPECT_EQ(opened, (std::vector<std::string>{survivor}));
    saveScreenshot(*screen, "profile-merged");
  }
  // The status stays "merged" while the survivor is cleared. The note must still appear, but
  // without a button, as there is no record for it to open.
  db.prepare("UPDATE patients SET merged_into = NULL WHERE patient_id = ?").bindAll(patientId).run();
  {
    std::unique_ptr<PatientProfileScreen> screen = open(patientId);
    EXPECT_TRUE(shown(screen.get(), "profile.mergedNote"));
    EXPECT_EQ(screen->findChild<QPushButton*>("profile.openSurvivor"), nullptr);
  }
  {
    std::unique_ptr<PatientProfileScreen> screen = open("P-NOT-HERE");
    EXPECT_EQ(text(screen.get(), "profile.missing"),
              "This patient is not on this device yet. It may still be syncing from the device that registered it.");
    EXPECT_FALSE(shown(screen.get(), "profile.progress"));
    click(screen.get(), "profile.missing.back");
    settle();
    EXPECT_EQ(backs, 1);
  }
  {
    // The header's two blocks sit side by side from 900 pixels of content.
    std::unique_ptr<PatientProfileScreen> screen = open(survivor, 1000);
    // Checks that the exact content width was reached, since a test of 900 against 899 says
    // nothing if the page is a few pixels off.
    const auto widthFor = [&](int content) { EXPECT_EQ(contentWidth(*screen, content), content); };
    QWidget* identity = find(screen.get(), "profile.identity");
    QWidget* kin = find(screen.get(), "profile.nok");
    widthFor(900);
    EXPECT_TRUE(screen->headerSideBySide());
    EXPECT_GT(kin->x(), identity->x());
    EXPECT_EQ(kin->y(), identity->y());
    saveScreenshot(*screen, "profile-header-900");
    widthFor(899);
    EXPECT_FALSE(screen->headerSideBySide());
    EXPECT_GT(kin->y(), identity->y());
    EXPECT_EQ(text(screen.get(), "profile.nok.none"), "No next of kin recorded. Add one with Edit Patient.");
    saveScreenshot(*screen, "profile-header-899");
  }
  {
    // A break glass refused: signed out while the page stayed open.
    grantMember(0, Json::array({"patients.search", "consulting.record.break_glass"}));
    as(0);
    std::unique_ptr<PatientProfileScreen> screen = open(survivor);
    host->signOutUser();
    settle();
    // The dialog is opened directly on the page. It can still ask for a reason after the sign-out;
    // the refusal comes only when that reason is confirmed.
    screen->breakGlassNow();
    settle();
    auto* dialog = openDialog<ReasonDialog>("reason.dialog");
    ASSERT_NE(dialog, nullptr);
    type(dialog, "reason.text", "Unconscious in A&E");
    click(dialog, "reason.confirm");
    settle();
    ASSERT_TRUE(screen->lastError().has_value());
    EXPECT_EQ(screen->lastError()->message, "Sign in before writing to a record.");
    // The refusal has to stand in the page's error line, and the check after this one makes sure
    // that no snack bar announces a success.
    EXPECT_EQ(find<ErrorLine>(screen.get(), "profile.error")->error(), "Sign in before writing to a record.");
    EXPECT_EQ(Snackbar::current(screen.get()), nullptr);
    // Someone must be signed in again, so that the next block fails on the broken table and not on
    // the absent session.
    signIn(*host, 1);
  }
  {
    // A first load that fails shows why, and the way back, never a spinner for ever.
    db.exec("DROP TABLE patient_next_of_kin");
    std::unique_ptr<PatientProfileScreen> screen = open(survivor);
    EXPECT_TRUE(text(screen.get(), "profile.missing").startsWith("This patient's record could not be read: "))
        << text(screen.get(), "profile.missing").toStdString();
    EXPECT_FALSE(shown(screen.get(), "profile.progress"));
    EXPECT_TRUE(shown(screen.get(), "profile.missing.back"));
    saveScreenshot(*screen, "profile-failed");
  }
}

// The permissions of a desk that registers, edits, merges, opens visits and takes money. It holds
// the clinical summary but no consulting permission. Tests share it, so a change here alters which
// buttons and menu entries several of them see.
const Json kFrontDesk = Json::array({"patients.search", "patients.summary.view", "patients.edit", "patients.merge",
                                     "patients.register", "reception.visit.open", "billing.charge.raise",
                                     "billing.charge.view", "billing.deposit.manage", "billing.session.open",
                                     "billing.receipt.issue"});

// Runs under the session that the fixture's start leaves signed in, with the malaria note written
// by startProfile as the content to look for.
TEST_F(PatientProfileTest, PrintSummaryPreviewsTheMedicalReport) {
  startProfile();
  std::unique_ptr<PatientProfileScreen> screen = open(patientId);
  click(screen.get(), "profile.printSummary");
  settle();
  auto* preview = openDialog<PrintPreviewDialog>();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview, "print.subtitle"), "The visits, problems, allergies and medications on this device.");
  // The document is prepared after the dialog has opened, so its text may be read only once the
  // preview is no longer busy.
  ASSERT_TRUE(until([&] { return !preview->busy(); }));
  ASSERT_TRUE(preview->prepared().has_value());
  EXPECT_NE(preview->prepared()->previewText().find("Unspecified malaria"), std::string::npos)
      << preview->prepared()->previewText();
  preview->reject();
  settle();
}

// Follows one new patient from an empty profile through a visit, a charge and a wallet top-up.
// After each action the page must show its message and move to the tab that holds the result.
TEST_F(PatientProfileTest, ANewVisitAChargeAndATopUpEachLandOnTheirTab) {
  startProfile();
  grantMember(3, kFrontDesk);
  as(3);
  // The top-up at the end reports a receipt number, so numbers and an open billing session have to
  // be ready beforehand. Both are set up after the sign-in, because the session is opened for the
  // signed-in actor.
  host->services().numberBlocks->addBlock("receipt", 1, 100, "test");
  host->services().billing->openSession(host->session()->actor(), 0);
  const std::string walkIn = registered(*host, "Bello", "Musa");
  std::unique_ptr<PatientProfileScreen> screen = open(walkIn, 1000);
  EXPECT_EQ(text(screen.get(), "profile.visits.none"), "No visits yet. Open one with New Visit.");
  EXPECT_FALSE(shown(screen.get(), "profile.recentVisits.all"));

  click(screen.get(), "profile.newVisit");
  settle();
  auto* visit = openDialog<QDialog>("visit.dialog");
  ASSERT_NE(visit, nullptr);
  click(visit, "visit.open");
  ASSERT_TRUE(until([&] { return screen->data().visits.size() == 1; }));
  EXPECT_TRUE(snack(screen.get()).startsWith("Visit opened. Ticket ")) << snack(screen.get()).toStdString();
  EXPECT_EQ(screen->selectedTab(), kVisitsTab);
  // From here on this local name stands for the new visit's id and hides the fixture's list of
  // opened patients.
  const std::string opened = screen->data().visits.front().visitId;
  ASSERT_TRUE(screen->data().entries.contains(opened));
  EXPECT_EQ(screen->data().entries.at(opened).front().status, "waiting");
  saveScreenshot(*screen, "profile-new-visit");

  click(screen.get(), "profile.action.raiseCharge");
  settle();
  auto* charge = openDialog<QDialog>("charge.raiseDialog");
  ASSERT_NE(charge, nullptr);
  type(charge, "charge.search", "malaria");
  // The dialog names its rows by service id, not by code, so the id is looked up in the device's
  // catalogue first. If the code were absent, the id would stay empty and no row would match.
  std::string service;
  for (const CatalogService& c : host->services().controlPlane->services()) {
    if (c.code == "LAB-MP") service = c.serviceId;
  }
  click(charge, ("charge.service." + service).c_str());
  type(charge, "charge.quantity", "2");
  click(charge, "charge.confirm");
  // The dialog closing is the sign that the charge went through; the message and the selected tab
  // are checked only after that.
  ASSERT_TRUE(until([&] { return openDialog<QDialog>("charge.raiseDialog") == nullptr; }));
  settle();
  // The self-pay price of ₦1,500.00, twice.
  EXPECT_EQ(snack(screen.get()), "Charge raised: ₦3,000.00. It waits at the cashier.");
  EXPECT_EQ(screen->selectedTab(), kPaymentsTab);

  selectTab(*screen, "Overview");
  click(screen.get(), "profile.action.topUp");
  settle();
  auto* topUp = openDialog<QDialog>("deposit.topUpDialog");
  ASSERT_NE(topUp, nullptr);
  // The amount is typed with its thousands separator, so this also covers reading "1,000" as a
  // person would write it.
  type(topUp, "deposit.amount", "1,000");
  click(topUp, "deposit.confirm");
  ASSERT_TRUE(until([&] { return snack(screen.get()).startsWith("Wallet topped up; receipt "); }));
  EXPECT_EQ(screen->selectedTab(), kPaymentsTab);

  // The first tab now lists the visit, and "View All" opens the Visits tab.
  selectTab(*screen, "Overview");
  EXPECT_TRUE(shown(screen.get(), ("profile.recentVisit." + opened).c_str()));
  click(screen.get(), "profile.recentVisits.all");
  settle();
  EXPECT_EQ(screen->selectedTab(), kVisitsTab);
}

// The tab row and the actions at the page widths of a 1280, 1000 and 640 pixel window:
// every tab in sight and whole, on as many rows as it takes, with no scroll bar; the
// "More" menu's arrow clear of its label and of its border.
TEST_F(PatientProfileTest, EveryTabInSightAndTheMoreArrowWithRoom) {
  startProfile();
  std::unique_ptr<PatientProfileScreen> screen = open(patientId);
  for (const int width : {1032, 752, 572}) {
    SCOPED_TRACE(width);
    screen->resize(width, 900);
    settle();
    auto* strip = screen->findChild<QWidget*>("profile.tabs");
    ASSERT_NE(strip, nullptr);
    // Maps the strip's right edge into the screen's coordinates; an edge beyond the screen's width
    // would mean that tabs run out of sight.
    EXPECT_LE(strip->mapTo(screen.get(), QPoint(strip->width(), 0)).x(), screen->width());
    for (const std::string& tab : profileTabs()) {
      auto* b = find<QPushButton>(strip, ("profile.tab." + tab).c_str());
      ASSERT_NE(b, nullptr);
      EXPECT_TRUE(b->isVisible()) << tab;
      // The button's rectangle is moved into the strip's coordinates first, as its own position
      // may be relative to some widget in between.
      EXPECT_TRUE(strip->rect().contains(QRect(b->mapTo(strip, QPoint(0, 0)), b->size()))) << tab;
      // A button narrower than its size hint would cut off its label even though it lies fully
      // inside the strip.
      EXPECT_GE(b->width(), b->sizeHint().width()) << tab;
    }
  }

  auto* more = find<QPushButton>(screen.get(), "profile.more");
  ASSERT_NE(more, nullptr);
  const QImage drawn = more->grab().toImage();
  // Columns inside the rounded border, from the right: the arrow's, then a gap, then
  // the label's.
  const auto inked = [&](int x) {
    // The top and bottom ten rows are left out so that the horizontal borders do not make every
    // column count as inked.
    for (int y = 10; y < drawn.height() - 10; ++y) {
      if (drawn.pixelColor(x, y).lightness() < 235) return true;
    }
    return false;
  };
  // Starts four pixels in from the right, past the border, and walks left over blank, arrow, blank
  // and label. In an image 100 wide with the arrow in columns 80 to 88 and the label ending at 70,
  // the gap is 80 - 70 = 10 and the room on the right is 99 - 88 = 11; both meet the minimum of 8.
  int x = drawn.width() - 4;
  while (x > 0 && !inked(x)) --x;
  const int arrowRight = x;
  while (x > 0 && inked(x)) --x;
  const int arrowLeft = x + 1;
  while (x > 0 && !inked(x)) --x;
  const int labelRight = x;
  // A walk that reaches column 0 found no label, and the distances below would then mean nothing.
  ASSERT_GT(labelRight, 0) << "no arrow and label drawn";
  EXPECT_GE(arrowLeft - labelRight, 8);
  EXPECT_GE(drawn.width() - 1 - arrowRight, 8);
}

// Covers the summary tile for roles with and without the permission, the grid's column count at
// several widths, and the card line with its replacement. The allergy is recorded before the role
// switch, while the starting user is still signed in.
TEST_F(PatientProfileTest, TheOverviewGridTheSummaryTileAndTheCard) {
  startProfile();
  model->recordAllergy(patientId, {"Penicillin", "severe"});
  // This role may record allergies but lacks the record view. The checks below show that the
  // recording permission alone gives no add button on the summary.
  grantMember(2, Json::array({"patients.search", "patients.summary.view", "consulting.allergy.record"}));
  as(2);
  std::unique_ptr<PatientProfileScreen> screen = open(patientId, 1000);
  // Summary only: the allergies show, nothing may be added and no tag answers a tap.
  EXPECT_TRUE(shown(screen.get(), "summary.allergy.Penicillin"));
  EXPECT_EQ(screen->findChild<QPushButton*>("summary.addAllergy"), nullptr);
  EXPECT_FALSE(find<ActionTag>(screen.get(), "summary.allergy.Penicillin")->clickable());
  // Pairs of widths on either side of 700 and 1100. The expected numbers come from overviewColumns
  // and overviewTileWidth, so this checks that the drawn grid follows those rules and leaves the
  // rules themselves alone.
  for (const int width : {699, 700, 1099, 1100}) {
    ASSERT_EQ(contentWidth(*screen, width), width);
    EXPECT_EQ(screen->overviewColumnCount(), overviewColumns(width)) << width;
    QWidget* first = find(screen.get(), "profile.summary");
    QWidget* second = find(screen.get(), "profile.identifiers");
    // The layout hands an odd pixel left over to one of the columns.
    EXPECT_NEAR(first->width(), overviewTileWidth(width, overviewColumns(width)), 1) << width;
    // The two tiles share a row exactly when there is more than one column; in a single column the
    // second lies below the first.
    EXPECT_EQ(second->y() == first->y(), overviewColumns(width) > 1) << width;
  }
  saveScreenshot(*screen, "profile-overview-1100");

  grantMember(2, Json::array({"patients.search"}));
  as(2);
  screen = open(patientId);
  EXPECT_EQ(text(screen.get(), "profile.summary.refused"),
            "Your role does not include the clinical summary (patients.summary.view).");

  // A card: its line, and a replacement asked for and turned back changes nothing.
  grantMember(3, kFrontDesk);
  as(3);
  std::string cardService;
  for (const CatalogService& c : host->services().controlPlane->services()) {
    if (c.code == "CARD-NEW") cardService = c.serviceId;
  }
  // The fee event needs the catalogue's service ids, found just above. The same service stands for
  // a personal card and for a replacement, and the device must receive the event before the
  // patient is registered with a card.
  cloud_->authorEvent("catalog.card_fees_set", "catalog", "fees",
                      {{"family_members_max", 6}, {"personal_service_id", cardService}, {"replacement_service_id", cardService}});
  receiveDemoFacility(*host);
  RegistrationForm f;
  f.surname = "Adebayo";
  f.otherNames = "Kemi";
  f.dateOfBirth = "1988-02-01";
  f.sex = "female";
  f.residentialAddress = "3 Ring Road, Ibadan";
  f.phone = "0803 555 0101";
  const std::string carded = await(patients->registerWithCard(f, CardChoice{"personal"}, std::nullopt)).patientId;
  screen = open(carded);
  EXPECT_EQ(text(screen.get(), "profile.card"), "Personal card");
  EXPECT_EQ(text(screen.get(), "profile.cardPaid"), "Card not paid");
  // Only the end is compared, because the amount owed comes before these words.
  EXPECT_TRUE(text(screen.get(), "profile.cardOwed").endsWith(" to pay at the cashier"));
  EXPECT_EQ(moreOf(*screen), (std::vector<std::string>{"merge", "card", "replaceCard"}));
  // Counted after the registration, so that issuing the first card is left out and the later
  // comparison concerns the replacement alone.
  const std::int64_t before = eventsOf("patient.card_issued");
  ASSERT_TRUE(choose(*screen, "replaceCard"));
  auto* ask = openDialog<QDialog>("profile.replaceCard.dialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(text(ask, "profile.replaceCard.text"), qs(replaceCardText("Adebayo, Kemi")));
  click(ask, "profile.replaceCard.back");
  settle();
  EXPECT_EQ(openDialog<QDialog>("profile.replaceCard.dialog"), nullptr);
  EXPECT_EQ(eventsOf("patient.card_issued"), before);

  // Asked of a patient without a card, the card service's sentence shows as a snack bar.
  screen = open(patientId);
  const int reloads = screen->reloads();
  // Called directly on the screen, so the request reaches the card service for a patient who has
  // no card. The refusal must show as a message and leave the page without a reload.
  screen->replaceCard();
  settle();
  click(openDialog<QDialog>("profile.replaceCard.dialog"), "profile.replaceCard.confirm");
  ASSERT_TRUE(until([&] { return !snack(screen.get()).isEmpty(); }));
  EXPECT_TRUE(snack(screen.get()).startsWith("This patient has no card to replace.")) << snack(screen.get()).toStdString();
  EXPECT_EQ(screen->reloads(), reloads);
}

// Saves an unchanged form, then several refused ones, then a real change. Throughout, a blood
// group outside the offered choices has to survive, since an edit that silently replaced it would
// damage the record.
TEST_F(PatientProfileTest, EditingRoundTrip) {
  startProfile();
  // A blood group the choices lack, written elsewhere and received here.
  cloud_->authorEvent("patient.updated", "patient", patientId,
                      {{"patient_id", patientId}, {"changes", {{"blood_group", "A1+"}}}, {"reason", nullptr}});
  grantMember(3, kFrontDesk);
  as(3);
  ASSERT_EQ(patients->get(patientId)->patient.bloodGroup, "A1+");
  std::unique_ptr<PatientProfileScreen> screen = open(patientId);
  // Every save is followed by a fresh dialog, so the pointer has to be taken again from here and
  // an old one must not be reused.
  const auto openEdit = [&] {
    click(screen.get(), "profile.edit");
    settle();
    return openDialog<EditDialog>("edit.dialog");
  };
  const auto save = [&](EditDialog* d) {
    click(d, "edit.save");
    settle();
  };
  EditDialog* dialog = openEdit();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLineEdit*>("edit.phone")->text(), "0803 123 4567");
  EXPECT_EQ(dialog->findChild<QComboBox*>("edit.blood_group")->currentText(), "A1+");
  // Counted after the cloud's update has arrived, so any later increase comes from the saves in
  // this test.
  const std::int64_t updates = eventsOf("patient.updated");
  save(dialog);
  ASSERT_TRUE(until([&] { return snack(screen.get()) == "Patient updated."; }));
  EXPECT_EQ(eventsOf("patient.updated"), updates);  // nothing changed, nothing written
  EXPECT_EQ(screen->data().record->patient.bloodGroup, "A1+");

  struct Refusal {
    const char* key;
    QString typed;
    std::string sentence;
  };
  // Two days past the floored current day, so the date still lies ahead where the local calendar
  // is already one day further than the floored one.
  const std::string tomorrow = formatDay(std::chrono::floor<std::chrono::days>(patients->now()) + std::chrono::days(2));
  const std::vector<Refusal> refusals = {
      {"edit.date_of_birth", "31/12/1990", "Enter the date of birth as day, month and year."},
      {"edit.date_of_birth", qs(tomorrow), "The date of birth cannot be in the future."},
      {"edit.surname", "  ", "surname cannot be blank."},
      {"edit.nok_name", "Bola", "Enter a Nigerian phone number for the next of kin."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.sentence);
    dialog = openEdit();
    ASSERT_NE(dialog, nullptr);
    type(dialog, r.key, r.typed);
    // Both this count and the event count must stay the same: a refused edit neither writes nor
    // refreshes the page.
    const int reloads = screen->reloads();
    save(dialog);
    // The sentences all differ from one another and from the success message, so a snack bar left
    // from an earlier save cannot end this wait.
    ASSERT_TRUE(until([&] { return snack(screen.get()).toStdString() == r.sentence; }));
    EXPECT_EQ(screen->reloads(), reloads);
    EXPECT_EQ(eventsOf("patient.updated"), updates);
  }

  dialog = openEdit();
  type(dialog, "edit.occupation", "Tailor");
  type(dialog, "edit.reason", "  Spelling at the desk ");
  save(dialog);
  ASSERT_TRUE(until([&] { return screen->data().record->patient.occupation == std::optional<std::string>("Tailor"); }));
  EXPECT_EQ(screen->data().record->patient.bloodGroup, "A1+");
  Statement last = host->services().database->prepare(
      "SELECT payload FROM events WHERE event_type = 'patient.updated' AND payload LIKE '%Tailor%'");
  ASSERT_TRUE(last.step());
  // Comparing the whole payload proves that an edit sends only the changed fields: the untouched
  // blood group is absent, and the reason has lost its outer spaces.
  EXPECT_EQ(parseJson(last.text(0)).dump(), Json({{"patient_id", patientId},
                                                  {"changes", {{"occupation", "Tailor"}}},
                                                  {"reason", "Spelling at the desk"}}).dump());
}

// Takes a merge through search, a blank reason, a refusal and success, then undoes it from the
// same page. The dialog's suggestions depend on the twin registered here, so it must exist before
// the dialog opens.
TEST_F(PatientProfileTest, MergingAndUndoing) {
  startProfile();
  grantMember(3, kFrontDesk);
  as(3);
  // Two registrations of one person, and a third record.
  const std::string twin = registered(*host, "Okafor", "Ada");
  const std::string third = registered(*host, "Nwosu", "Chike", "1975-03-03");
  std::unique_ptr<PatientProfileScreen> screen = open(patientId);
  // Copied before any merge, so the sentences and messages below can be compared with the record
  // as it was.
  const PatientSummary away = screen->data().record->summary();
  ASSERT_TRUE(choose(*screen, "merge"));
  auto* dialog = openDialog<MergeDialog>("merge.dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(text(dialog, "merge.sentence"), qs(mergeSentence(away)));
  ASSERT_FALSE(dialog->candidates().empty());
  EXPECT_EQ(dialog->candidates().front().patientId, twin);
  EXPECT_FALSE(dialog->findChild<QPushButton*>("merge.confirm")->isEnabled());

  // This record's own number finds nothing to merge into.
  type(dialog, "merge.search", qs(away.hospitalNumber));
  settle();
  EXPECT_TRUE(dialog->candidates().empty());
  EXPECT_TRUE(shown(dialog, "merge.none"));
  type(dialog, "merge.search", "Nwosu");
  ASSERT_EQ(dialog->candidates().size(), 1u);
  pick(dialog, third);
  EXPECT_EQ(dialog->chosen()->patientId, third);
  type(dialog, "merge.search", "");
  EXPECT_EQ(dialog->candidates().front().patientId, twin);  // the suggestions again, the choice kept
  pick(dialog, twin);
  const PatientSummary survivor = dialog->chosen().value();
  EXPECT_EQ(text(dialog, "merge.confirmation"), qs(mergeConfirmation(away, survivor)));
  // Spaces alone do not count as a reason: the dialog shows the error beside the field and stays
  // open for another try.
  type(dialog, "merge.reason", "   ");
  click(dialog, "merge.confirm");
  settle();
  EXPECT_EQ(text(dialog, "merge.reason.error"), "Give a reason for the merge.");

  // Meanwhile the survivor was merged into the third record elsewhere.
  await(patients->merge(twin, "same person", third));
  // The dialog still holds the twin as its choice from before the other merge, so the refusal has
  // to come from the check made on confirming, not from the list of candidates.
  type(dialog, "merge.reason", "Registered twice");
  click(dialog, "merge.confirm");
  ASSERT_TRUE(until([&] { return !snack(screen.get()).isEmpty(); }));
  EXPECT_EQ(snack(screen.get()).toStdString(),
            survivor.hospitalNumber + " has itself been merged into another record; merge into that one instead.");
  // After a refusal the page must not move on to the chosen survivor.
  EXPECT_TRUE(opened.empty());
  // Frees the twin again so that the second attempt can succeed. The reason is the first argument
  // here, whereas merge takes it between the two patients.
  await(patients->unmerge("not the same", twin, third));

  settle();
  ASSERT_TRUE(choose(*screen, "merge"));
  dialog = openDialog<MergeDialog>("merge.dialog");
  ASSERT_NE(dialog, nullptr);
  pick(dialog, twin);
  type(dialog, "merge.reason", "Registered twice");
  click(dialog, "merge.confirm");
  ASSERT_TRUE(until([&] { return screen->data().record->summary().isMerged(); }));
  EXPECT_EQ(snack(screen.get()).toStdString(), away.hospitalNumber + " merged into " + survivor.hospitalNumber + ".");
  // On success the page asks to open the survivor, once; the refused attempt before it left
  // nothing in this list.
  EXPECT_EQ(opened, (std::vector<std::string>{twin}));
  EXPECT_EQ(moreOf(*screen), (std::vector<std::string>{"unmerge", "card"}));
  EXPECT_FALSE(shown(screen.get(), "profile.edit"));
  EXPECT_FALSE(shown(screen.get(), "profile.newVisit"));
  saveScreenshot(*screen, "profile-merged-away");

  ASSERT_TRUE(choose(*screen, "unmerge"));
  auto* reason = openDialog<ReasonDialog>("reason.dialog");
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->windowTitle(), "Undo the merge");
  EXPECT_EQ(text(reason, "reason.message"), qs(unmergeMessage(screen->data().record->summary())));
  const std::int64_t undone = eventsOf("patient.unmerged");
  // Confirming without a reason must write nothing and keep the dialog open, so the same dialog
  // can be used again below.
  click(reason, "reason.confirm");
  settle();
  EXPECT_EQ(eventsOf("patient.unmerged"), undone);
  EXPECT_NE(openDialog<ReasonDialog>("reason.dialog"), nullptr);
  type(reason, "reason.text", "Different people");
  // The message from the merge may still be up. Hiding it first makes the last check meaningful: a
  // snack bar found there would come from the undo itself.
  if (Snackbar* old = Snackbar::current(screen.get())) old->hide();
  click(reason, "reason.confirm");
  // The reloaded record losing its merged state shows that the undo reached the page; the event
  // count then proves it was written exactly once.
  ASSERT_TRUE(until([&] { return !screen->data().record->summary().isMerged(); }));
  EXPECT_EQ(eventsOf("patient.unmerged"), undone + 1);
  EXPECT_EQ(Snackbar::current(screen.get()), nullptr);
}

}  // namespace
}  // namespace morvanta
