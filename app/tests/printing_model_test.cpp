// The printing model over a host and its real database: what it refuses,
// how a step's failure reads, and the documents it prepares.
#include <gtest/gtest.h>

#include "billing/billing_refused.h"
#include "clinical/clinical_service.h"
#include "features/printing/engine_printing_model.h"
#include "features/reception/engine_reception_model.h"
#include "printing/barcodes.h"
#include "printing/template.h"
#include "support/reception_fixture.h"

namespace morvanta::test {
namespace {

// Lets a test put a model call through runPrinting, so that a refusal comes back as a message in
// the result. Tests that expect success also await the model directly; an exception there leaves
// the test body.
class PrintingModelTest : public ReceptionTest {
 protected:
  // A step's outcome, run on the app's loop.
  template <class T>
  PrintingResult<T> run(std::function<Task<T>()> step) {
    // T has to be named at the call, as in run<int>(...), because it cannot be deduced from a
    // lambda through std::function. The step goes in as a callable, so the task is made when
    // runPrinting calls it.
    return await(runPrinting<T>(std::move(step)));
  }
  // The message a step was refused with. The value of a step that succeeds is dropped.
  template <class T>
  std::string refusalOf(std::function<Task<T>()> step) {
    const PrintingResult<T> r = run<T>(std::move(step));
    // A step that wrongly succeeds gives a text that matches no expected refusal, so the
    // comparison fails and says why.
    return r.error ? r.error->message : "(no error)";
  }
  // The receipt's rules run the paper's width.
  static std::size_t ruleWidth(const std::string& text) {
    // Finds the first line that starts with a dash. A hyphen inside a line does not match, nor
    // would a rule on the very first line, which has no newline before it.
    const std::size_t start = text.find("\n-");
    if (start == std::string::npos) return 0;
    // With the newline at 10 and 48 dashes at 11 to 58, the next other character is at 59, and 59
    // - 10 - 1 = 48. The count relies on some character, such as a newline, following the rule.
    return text.find_first_not_of('-', start + 1) - start - 1;
  }
};

TEST_F(PrintingModelTest, RunPrintingByKindOfFailure) {
  // Makes a step that fails with the given exception. The inner lambda's capture lives in the
  // closure and not in the coroutine's frame, so the std::function must outlive the task it
  // returns.
  const auto failing = [](std::exception_ptr e) {
    return std::function<Task<int>()>([e]() -> Task<int> {
      std::rethrow_exception(e);
      // Not reached, but it makes the lambda a coroutine. Without it the exception would leave at
      // the call itself and not through the task.
      co_return 0;
    });
  };
  const std::pair<std::exception_ptr, std::string> cases[] = {
      {std::make_exception_ptr(PrintRefused("No printer is set up.")), "No printer is set up."},
      {std::make_exception_ptr(BillingRefused("Sign in before taking a payment.")), "Sign in before taking a payment."},
      {std::make_exception_ptr(ClinicalRefused("That visit is closed.")), "That visit is closed."},
      {std::make_exception_ptr(BarcodeRefused("Too long for a QR code.")), "Too long for a QR code."},
      {std::make_exception_ptr(TemplateError("Unclosed section", 7)), "Unclosed section (line 7)"},
      {std::make_exception_ptr(TemplateError("Unknown formatter", std::nullopt)), "Unknown formatter"},
      {std::make_exception_ptr(std::runtime_error("disk I/O error")),
       "The document could not be printed: disk I/O error"},
  };
  for (const auto& [failure, message] : cases) {
    const PrintingResult<int> r = run<int>(failing(failure));
    // Stops here when there is no error, because the next line dereferences it.
    ASSERT_TRUE(r.error.has_value()) << message;
    EXPECT_EQ(r.error->message, message);
    EXPECT_FALSE(r.value.has_value());
  }
  const PrintingResult<int> ok = run<int>([]() -> Task<int> { co_return 7; });
  EXPECT_FALSE(ok.error.has_value());
  // Compares the optional itself: an empty one is unequal to 7, so a missing value fails the check
  // without being dereferenced.
  EXPECT_EQ(ok.value, 7);
  EXPECT_FALSE(run<void>([]() -> Task<void> { co_return; }).error.has_value());
  // A programming error is not a printing failure: it is not caught.
  EXPECT_THROW(run<int>(failing(std::make_exception_ptr(StateError("broken")))), std::runtime_error);
}

// gcc 12 at -O3 reports the table's strings as maybe uninitialized when it
// destroys them, a false report; the presets' -O2 builds make none.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(PrintingModelTest, PresenceOfTheChosenPrinters) {
  const std::vector<std::string> machine = {"Front desk", "Office laser"};
  // A network printer counts as present although the machine does not list it. The other kinds are
  // matched by exact name, so "office laser" is not "Office laser". An empty list gives nothing to
  // judge by, and the printer then counts as present.
  const struct {
    PrinterConfig printer;
    std::vector<std::string> listed;
    bool present;
  } cases[] = {
      {{"10.0.0.9:9100", PrinterKind::EscPosNetwork, 48}, machine, true},
      {{"Front desk", PrinterKind::EscPosSpooler, 48}, machine, true},
      {{"Removed", PrinterKind::EscPosSpooler, 48}, machine, false},
      {{"office laser", PrinterKind::Windows, 48}, machine, false},
      {{"Removed", PrinterKind::Windows, 48}, {}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(printerPresent(c.printer, c.listed), c.present) << c.printer.name;

  // The same through the model, for every role at once.
  std::unique_ptr<EngineHost> host = openHost();
  // The lambda takes the place of the machine's own printer list. It holds machine by reference,
  // so machine must outlive the model.
  EnginePrintingModel model(*host, loop_, [&] { return machine; });
  // A printer the machine does not list can still be saved. Its absence shows when the choices are
  // read back.
  await(model.setPrinter(PrinterRole::Receipt, PrinterConfig{"Removed", PrinterKind::EscPosSpooler, 32}));
  await(model.setPrinter(PrinterRole::Document, PrinterConfig{"Office laser", PrinterKind::Windows, 48}));
  const PrinterChoices choices = await(model.printers());
  // A role without a printer still has its entry, holding an empty optional. A caller can
  // therefore use at() for the three roles without it throwing.
  ASSERT_EQ(choices.size(), 3u);
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(choices.at(PrinterRole::Receipt),
            (PrinterChoice{PrinterConfig{"Removed", PrinterKind::EscPosSpooler, 32}, false}));
  EXPECT_EQ(choices.at(PrinterRole::Document)->present, true);
  EXPECT_EQ(choices.at(PrinterRole::Label), std::nullopt);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(PrintingModelTest, AClosedEngineRefusesAllButTheMachinesPrinters) {
  std::unique_ptr<EngineHost> host = boot();
  // The refusals below mean something only if booting leaves the engine closed.
  ASSERT_FALSE(host->isOpen());
  EnginePrintingModel model(*host, loop_, [] { return std::vector<std::string>{"Office laser"}; });
  const std::string closed = EnginePrintingModel::kClosed;
  // An empty document is enough for printDocument, since the refusal comes before its content
  // matters.
  const PreparedDocument nothing;
  // The ids here and below belong to no record. Getting the closed message and not a "not on this
  // device" one shows that the engine is checked before the lookup.
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareReceipt("RC-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareCashUp(); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareStatement("P-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareQueueTicket("Q-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareQueueList(std::nullopt); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.preparePatientCard("P-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareLabReport("LR-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareSpecimenLabel("S-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareRadiologyReport("X-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.preparePrescription("V-1"); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareReport(ReportResult{}); }), closed);
  // Nobody is signed in here either, yet the answer is the closed message: the open engine is
  // checked before the session.
  EXPECT_EQ(refusalOf<PrintOutcome>([&] { return model.printDocument(nothing); }), closed);
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.testPrint(PrinterRole::Receipt); }), closed);
  EXPECT_EQ(refusalOf<PrinterChoices>([&] { return model.printers(); }), closed);
  EXPECT_EQ(refusalOf<void>([&] { return model.setPrinter(PrinterRole::Label, std::nullopt); }), closed);
  EXPECT_EQ(refusalOf<bool>([&] { return model.hasReceiptPrinter(); }), closed);
  EXPECT_EQ(refusalOf<bool>([&] { return model.ticketOnSend(); }), closed);
  // The names come from the function given to the model and not from the engine, so the call works
  // while it is closed.
  EXPECT_EQ(await(model.availablePrinters()), std::vector<std::string>{"Office laser"});
}

TEST_F(PrintingModelTest, PreparingNeedsNobodyPrintingNeedsASession) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  EnginePrintingModel model(*host, loop_, [] { return std::vector<std::string>{}; });
  // A leftover session would let the printing calls below through and make their checks pointless.
  ASSERT_FALSE(host->session().has_value());
  const PrintingResult<PreparedDocument> sheet = run<PreparedDocument>([&] { return model.prepareCashUp(); });
  ASSERT_FALSE(sheet.error.has_value()) << sheet.error->message;
  // With no session there is no user to name, so the sheet carries this fixed wording.
  EXPECT_EQ(sheet.value->model.fields["printed.by"], "the system");
  EXPECT_EQ(sheet.value->rendered.engine, TemplateEngine::Html);
  EXPECT_FALSE(sheet.value->rendered.pages.empty());
  EXPECT_NE(sheet.value->previewText().find("No cash session opened."), std::string::npos);

  // Taken before the refused calls and compared after them: a refused print must leave nothing
  // waiting in the outbox.
  const std::int64_t outbox = host->outboxDepth();
  EXPECT_EQ(refusalOf<PrintOutcome>([&] { return model.printDocument(*sheet.value); }), "Sign in before printing.");
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.testPrint(PrinterRole::Document); }),
            "Sign in before printing.");
  EXPECT_EQ(host->outboxDepth(), outbox);
  // Setting printers needs nobody either; only a receipt or label printer
  // counts for the queue's tickets.
  EXPECT_FALSE(await(model.hasReceiptPrinter()));
  await(model.setPrinter(PrinterRole::Document, PrinterConfig{"Office laser", PrinterKind::Windows, 48}));
  // The document printer just set does not change the answer. A label printer alone, set next,
  // does.
  EXPECT_FALSE(await(model.hasReceiptPrinter()));
  await(model.setPrinter(PrinterRole::Label, PrinterConfig{"10.0.0.7:9100", PrinterKind::EscPosNetwork, 32}));
  EXPECT_TRUE(await(model.hasReceiptPrinter()));
  EXPECT_TRUE(await(model.ticketOnSend()));
}

TEST_F(PrintingModelTest, DocumentsOfTheFrontDesk) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  EnginePrintingModel model(*host, loop_, [] { return std::vector<std::string>{}; });
  EngineReceptionModel reception(*host);
  BillingService& billing = *host->services().billing;
  const Actor cashier = host->session()->actor();
  const std::string first = registered(*host, "Okafor");
  const std::string second = registered(*host, "Bello", "Amina");
  // Opened before the second patient's visit and in the same department, so this patient is first
  // in the queue and the other second.
  const OpenedVisit a = reception.openVisit({.patientId = first, .departmentCode = "OPD", .type = "outpatient"});
  const OpenedVisit b = reception.openVisit({.patientId = second, .departmentCode = "OPD", .type = "follow_up"});

  // The ticket: the place in the department's queue and how many are ahead.
  const PreparedDocument ticket = await(model.prepareQueueTicket(b.entryId));
  // Positions count from 1, so the second in the queue has position 2 and 1 patient ahead. The
  // first has 0 ahead, as checked below.
  EXPECT_EQ(ticket.model.fields["ticket.position"], 2);
  EXPECT_EQ(ticket.model.fields["ticket.ahead"], 1);
  // The ticket shows names for people to read: the code OPD becomes "Outpatients" and follow_up
  // becomes "Follow-up".
  EXPECT_EQ(ticket.model.fields["ticket.department"], "Outpatients");
  EXPECT_EQ(ticket.model.fields["visit.type"], "Follow-up");
  EXPECT_EQ(ticket.rendered.engine, TemplateEngine::EscPos);
  EXPECT_NE(ticket.previewText().find("1 patient(s) ahead of you"), std::string::npos) << ticket.previewText();
  EXPECT_EQ(await(model.prepareQueueTicket(a.entryId)).model.fields["ticket.ahead"], 0);

  // The statement's figures are the account's.
  billing.openSession(cashier, 1000000);
  // Amounts are in kobo, 100 to the naira, so this is ₦2,500.
  billing.takePayment(first, cashier, 250000, "cash", std::nullopt);
  // Read after the payment, with nothing changing the account before the statement is prepared, so
  // the two must agree to the kobo.
  const PatientAccount account = billing.account(first);
  const Json statement = await(model.prepareStatement(first)).model.fields;
  EXPECT_EQ(statement["statement.charges"], account.chargesKobo);
  EXPECT_EQ(statement["statement.paid"], account.paidKobo);
  EXPECT_EQ(statement["statement.discounts"], account.discountsKobo);
  // The statement shows one credit figure for two that the account keeps apart.
  EXPECT_EQ(statement["statement.credit"], account.unallocatedKobo + account.walletKobo);
  EXPECT_EQ(statement["statement.balance"], account.balanceKobo());
  // Spells the balance out from its parts, so an error in balanceKobo() that the statement shares
  // is still caught. Credit lowers it: no charges and 250000 held as credit would give -250000.
  EXPECT_EQ(statement["statement.balance"], account.chargesKobo - account.paidKobo - account.discountsKobo -
                                                 account.unallocatedKobo - account.walletKobo);
  EXPECT_FALSE(statement["entries"].empty());

  // The receipt is previewed at the columns of its own role: 48 without a
  // receipt printer, whatever the document printer's width.
  const std::string receiptId = billing.receiptsOf(first).front().receiptId;
  // A narrow document printer is set while the receipt role is empty. If the preview took its
  // width from the wrong role, the next check would find 32.
  await(model.setPrinter(PrinterRole::Document, PrinterConfig{"10.0.0.8:9100", PrinterKind::EscPosNetwork, 32}));
  EXPECT_EQ(ruleWidth(await(model.prepareReceipt(receiptId)).rendered.text), 48u);
  await(model.setPrinter(PrinterRole::Receipt, PrinterConfig{"10.0.0.9:9100", PrinterKind::EscPosNetwork, 32}));
  // The same receipt is now narrower, so the width is looked up at each preparation and not kept
  // with the receipt.
  EXPECT_EQ(ruleWidth(await(model.prepareReceipt(receiptId)).rendered.text), 32u);
  EXPECT_EQ(await(model.prepareQueueList(std::nullopt)).model.fields["queue.department"], "All departments");
  // The title carries the hospital number, which staff know the patient by, and not the registry's
  // id used to ask for the card.
  EXPECT_EQ(await(model.preparePatientCard(second)).model.title,
            "Patient card " + host->services().registry->get(second)->patient.hospitalNumber);
  // The laboratory's and radiology's documents read the open engine's records.
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareLabReport("LR-NOT-HERE"); }),
            "That test is not on this device yet. Sync, then try again.");
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareSpecimenLabel("S-NOT-HERE"); }),
            "That specimen is not on this device yet. Sync, then try again.");
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.prepareRadiologyReport("X-NOT-HERE"); }),
            "That study is not on this device yet. Sync, then try again.");
}

TEST_F(PrintingModelTest, ClinicalAndStatutoryDocumentsByTypeAndSubject) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  EnginePrintingModel model(*host, loop_, [] { return std::vector<std::string>{}; });
  EngineReceptionModel reception(*host);
  const Actor actor = host->session()->actor();
  const std::string mother = registered(*host, "Eze", "Chiamaka");
  const std::string baby = registered(*host, "Eze", "Chidi");
  const OpenedVisit visit = reception.openVisit({.patientId = mother, .departmentCode = "OPD", .type = "outpatient"});
  // The other areas' records as their events.
  const auto record = [&](const std::string& type, const std::string& aggregate, const std::string& id, Json payload) {
    // Writes straight to the event log, without the theatre, maternity or register services, so
    // the test must supply complete payloads itself.
    NewEvent e;
    e.eventType = type;
    e.aggregateType = aggregate;
    e.aggregateId = id;
    e.payload = std::move(payload);
    host->services().events->append({std::move(e)}, actor);
  };
  // The booking comes before the note and carries the patient. The note that follows names only
  // the case, so the two are joined by K-1.
  record("theatre.case_booked", "theatre", "K-1",
         {{"case_id", "K-1"}, {"patient_id", mother}, {"procedure_id", "PR-1"}, {"procedure_name", "Hernia repair"},
          {"theatre_id", "TH-1"}, {"scheduled_for", "2026-03-05T09:00:00.000Z"}, {"surgeon_id", actor.userId},
          {"consents_required", Json::array()}, {"booked_by", actor.userId}});
  record("theatre.operation_noted", "theatre", "K-1",
         {{"note_id", "ON-1"}, {"case_id", "K-1"}, {"surgeon_id", actor.userId}, {"assistants", Json::array()},
          {"anaesthesia_given", "local"}, {"procedure_performed", "Mesh repair"}, {"findings", "Sac"},
          {"blood_loss_ml", 10}, {"post_op_instructions", "Walk"}, {"extra_charge_ids", Json::array()}});
  // The extra braces around the baby make a list holding one object, since a delivery can have
  // several.
  record("maternity.delivered", "pregnancy", "PG-1",
         {{"delivery_id", "DL-1"}, {"pregnancy_id", "PG-1"}, {"patient_id", mother}, {"mode", "svd"},
          {"babies", {{{"baby_patient_id", baby}}}}, {"attended_by", Json::array()}});
  // Names the baby and the delivery but not the mother, who is reached through DL-1.
  record("register.birth_notified", "register", "BN-1",
         {{"notification_id", "BN-1"}, {"delivery_id", "DL-1"}, {"baby_patient_id", baby}, {"informant_name", "Obi"},
          {"informant_relationship", "father"}});
  record("register.death_certified", "register", "DC-1", {{"certificate_id", "DC-1"}, {"patient_id", mother}});
  ReportResult result;
  result.title = "Daily takings";

  // The lambdas capture by reference, so the table must be used while the visit, patients and
  // result above are in scope.
  const struct {
    std::function<Task<PreparedDocument>()> prepare;
    const char* type;
    const char* subjectType;
    std::string subjectId;
  } cases[] = {
      {[&] { return model.preparePrescription(visit.visitId); }, "prescription", "visit", visit.visitId},
      {[&] { return model.prepareDischargeSummary(visit.visitId); }, "discharge_summary", "visit", visit.visitId},
      {[&] { return model.prepareReferralLetter(visit.visitId); }, "referral_letter", "visit", visit.visitId},
      {[&] { return model.prepareMedicalReport(mother); }, "medical_report", "patient", mother},
      {[&] { return model.prepareOperationNote("K-1"); }, "operation_note", "theatre_case", "K-1"},
      {[&] { return model.prepareBirthNotification("BN-1"); }, "birth_notification", "patient", baby},
      {[&] { return model.prepareDeathCertificate("DC-1"); }, "death_certificate", "patient", mother},
      {[&] { return model.prepareReport(result); }, "report", "", ""}};
  for (const auto& c : cases) {
    // Goes through run and not a bare await, so that a refusal is reported with the document's
    // type and its message.
    const PrintingResult<PreparedDocument> prepared = run<PreparedDocument>(c.prepare);
    ASSERT_FALSE(prepared.error) << c.type << ": " << prepared.error->message;
    EXPECT_EQ(prepared.value->model.documentType, c.type);
    EXPECT_EQ(prepared.value->model.subjectType, c.subjectType) << c.type;
    // The subject need not be the id asked for: BN-1 is filed under the baby and DC-1 under the
    // mother. The operation note is filed under its case K-1, not under the note's own id ON-1.
    EXPECT_EQ(prepared.value->model.subjectId, c.subjectId) << c.type;
    EXPECT_FALSE(prepared.value->rendered.pages.empty()) << c.type;
  }
  EXPECT_EQ(refusalOf<PreparedDocument>([&] { return model.preparePrescription("V-NOT-HERE"); }),
            "That visit is not on this device yet.");
}

TEST_F(PrintingModelTest, TheDaysVarianceIsWhatTheClosedTillsRecorded) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  EnginePrintingModel model(*host, loop_, [] { return std::vector<std::string>{}; });
  BillingService& billing = *host->services().billing;
  const Actor cashier = host->session()->actor();
  // Prepares a new sheet at each call, so it reflects the tills as they stand at that moment.
  const auto variance = [&] { return await(model.prepareCashUp()).model.fields["cashup.variance"]; };
  const auto openTill = [&](std::int64_t floatKobo) {
    billing.openSession(cashier, floatKobo);
    // Finds the new till through the cashier's open session. This gives the right id here because
    // each earlier till is closed before the next one is opened.
    return billing.openSessionOf(cashier.userId)->sessionId;
  };

  // All open: nothing declared yet, so no variance, whatever is expected.
  const std::string balanced = openTill(500000);
  // Null and 0 differ: null means no till has been declared yet, 0 that those declared came out
  // even.
  EXPECT_TRUE(variance().is_null());
  // One closed and balanced, one open: an open till is no shortage.
  billing.closeSession(balanced, cashier, billing.expectedCash(balanced), std::nullopt);
  const std::string empty = openTill(1000000);
  // The open till expects its 1000000 float but has declared nothing. Counting it as 0 declared
  // would show -1000000 here.
  EXPECT_EQ(variance(), 0);
  // A till closed on ₦0 against ₦10,000 is ₦10,000 short.
  billing.closeSession(empty, cashier, 0, "Float taken to the bank by mistake");
  const Json sheet = await(model.prepareCashUp()).model.fields;
  // Declared minus expected, summed over the closed tills: 0 for the first and 0 - 1000000 for the
  // second. A shortage is negative.
  EXPECT_EQ(sheet["cashup.variance"], -1000000);
  EXPECT_EQ(sheet["sessions"][0]["variance"], 0);
  EXPECT_EQ(sheet["sessions"][1]["variance"], -1000000);
  // The reason given at closing travels with its own till's row, so the sheet explains the
  // shortage it shows.
  EXPECT_EQ(sheet["sessions"][1]["notes"], "Float taken to the bank by mistake");
}

}  // namespace
}  // namespace morvanta::test
