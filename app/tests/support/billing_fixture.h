/*
 * Gets a host with a demo member signed in and lays the billing, shell and printing models over
 * it, with the receipt printer set to a loopback listener. A test calls start() or
 * startWithRoles() before anything else, since both fill host and patientId and end in
 * makeModels(). The other helpers act through the host's services as whoever is signed in at that
 * moment, so a charge or a cash session carries that member as its actor.
 */
#pragma once

#include <QCheckBox>
#include <QComboBox>

#include <memory>
#include <string>
#include <vector>

#include "features/billing/engine_billing_model.h"
#include "features/printing/engine_printing_model.h"
#include "support/listening_printer.h"
#include "support/reception_fixture.h"
#include "widgets/kit.h"

namespace morvanta::test {

// The demo cashier signed in on a device holding a block of receipt numbers,
// a registered patient, the billing model and a thermal printer on loopback.
class BillingTest : public ReceptionTest {
 protected:
  // With receiptBlock false no receipt numbers are added here. The patient is registered before
  // the models are built, so the models start over a host that already has one.
  void start(std::size_t member = 3, bool receiptBlock = true) {
    host = signedInHost(member);
    if (receiptBlock) host->services().numberBlocks->addBlock("receipt", 1, 100, "test");
    patientId = registered(*host, "Okafor", "Ada");
    makeModels();
  }
  // Needs host to be set, as the models take it by reference. The printer has to exist before
  // setPrinter(), because its port is known only once it listens; await() turns the loop until the
  // setting is done.
  void makeModels() {
    model = std::make_unique<EngineBillingModel>(*host, loop_);
    shell = std::make_unique<EngineShellModel>(*host);
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
    printer = std::make_unique<ListeningPrinter>(loop_.context());
    await(printing->setPrinter(PrinterRole::Receipt, PrinterConfig{printer->address(), PrinterKind::EscPosNetwork, 48}));
  }

  // The values are positions in demoMembers(), so they must follow its order; cashier is the same
  // 3 that start() takes by default.
  enum Member { admin = 0, doctor = 1, cashier = 3 };
  // The demo facility where the cashier's role may void but not authorise
  // voids, and the doctor's role names the authorising key itself.
  void startWithRoles(std::size_t member,
                      const std::vector<std::string>& cashierKeys = {"billing.receipt.issue", "billing.receipt.void",
                                                                     "billing.charge.view", "billing.session.open",
                                                                     "billing.deposit.manage", "billing.statement.view",
                                                                     "patients.search"}) {
    host = openHost();
    receiveDemoFacility(*host);
    // Both roles are rewritten before the first sign-in, so every session in the test begins with
    // the new permissions already pulled.
    setRole(cashier, cashierKeys);
    setRole(doctor, {"billing.receipt.issue", "billing.receipt.void", "billing.receipt.authorise_void",
                     "patients.*"});
    // The supervisor signed in here today, so their PIN works on this device.
    signIn(*host, admin);
    // When the admin is the member asked for, the session just opened is kept; otherwise it is
    // closed and the member signs in after it.
    if (member != admin) {
      host->signOutUser();
      signIn(*host, member);
    }
    host->services().numberBlocks->addBlock("receipt", 1, 100, "test");
    patientId = registered(*host, "Okafor", "Ada");
    makeModels();
  }
  // Reissues the member's first role under its own id and name with this permission list, so
  // anyone else holding that role is changed too. The member must already be on the device, which
  // takes an earlier pull; the closing pull brings the changed role down.
  void setRole(Member member, const std::vector<std::string>& permissions) {
    const auto members = cloud_->demoMembers();
    const std::optional<StaffUser> user = host->services().controlPlane->userByEmail(members.at(member).email);
    ASSERT_TRUE(user);
    const StaffRole role = host->services().controlPlane->rolesOf(*user).front();
    cloud_->authorEvent("role.upserted", "role", role.roleId,
                        {{"role_id", role.roleId}, {"name", role.name}, {"permissions", permissions},
                         {"is_system", false}});
    receiveDemoFacility(*host);
  }
  std::string userId(Member member) {
    return host->services().controlPlane->userByEmail(cloud_->demoMembers().at(member).email)->userId;
  }
  std::string pinOf(Member member) { return cloud_->demoMembers().at(member).pin; }

  // An unknown code marks the test as failed but does not stop it: the caller goes on with an
  // empty id.
  std::string serviceId(const std::string& code) {
    for (const CatalogService& s : host->services().controlPlane->services()) {
      if (s.code == code) return s.serviceId;
    }
    ADD_FAILURE() << code;
    return {};
  }
  // A self-pay charge on the patient's account.
  std::string charge(const std::string& code, std::int64_t quantity = 1, const std::string& patient = {}) {
    return host->services()
        .billing->raiseAccountCharge(patient.empty() ? patientId : patient, serviceId(code), host->session()->actor(),
                                     std::nullopt, quantity)
        .chargeId;
  }
  // The amount is in kobo, and the id returned is the aggregate id of the opening event.
  std::string openSession(std::int64_t floatKobo = 0) {
    return host->services().billing->openSession(host->session()->actor(), floatKobo).aggregateId();
  }
  // Pads the number to six digits after the facility's prefix, so 42 ends in "-R-000042". The
  // value may have at most six digits, as the count of zeros is an unsigned difference.
  std::string receiptNumber(int value) {
    const std::string padded = std::to_string(value);
    return cloud_->facility()["prefix"].get<std::string>() + "-R-" + std::string(6 - padded.size(), '0') + padded;
  }

  // Pages rebuild their panels as they change: layouts settle on the next
  // turn of the loop, as on screen, before a press lands where it is aimed.
  static void click(QWidget* in, const char* key) {
    QCoreApplication::processEvents();
    ScreenTest::click(in, key);
  }
  // Empty both when no snackbar is up and when its text is empty.
  static QString snackbar(QWidget* over) {
    Snackbar* s = Snackbar::current(over);
    return s ? s->text() : QString();
  }
  // Matches the item's data, not the text on show; findData() gives -1 for a value that is not
  // offered, which fails the check.
  static void choose(QWidget* in, const char* key, const QString& value) {
    auto* box = in->findChild<QComboBox*>(key);
    ASSERT_NE(box, nullptr) << key;
    const int index = box->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so it is emitted by hand for handlers that listen to it.
    emit box->activated(index);
  }
  // Flips the box, so a second call unticks it. setChecked() emits toggled() but not clicked().
  static void tick(QWidget* in, const std::string& key) {
    auto* box = in->findChild<QCheckBox*>(QString::fromStdString(key));
    ASSERT_NE(box, nullptr) << key;
    box->setChecked(!box->isChecked());
  }

  // Declared before the models so that it is destroyed after them, as they are built on a
  // reference to it.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineBillingModel> model;
  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<ListeningPrinter> printer;
  std::string patientId;
};

}  // namespace morvanta::test
