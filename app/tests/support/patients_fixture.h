#pragma once

#include <QBuffer>
#include <QImage>

#include <fstream>

#include "features/shell/engine_shell_model.h"
#include "features/patients/engine_patients_model.h"
#include "support/screen_fixture.h"

namespace morvanta::test {

// A device holding the demo facility with a block of hospital numbers, and
// what the patient screens' tests build on it.
class PatientsTest : public ScreenTest {
 protected:
  enum Member { admin = 0, doctor = 1, nurse = 2, cashier = 3, records = 4 };

  std::unique_ptr<EngineHost> facilityHost() {
    std::unique_ptr<EngineHost> host = openHost();
    receiveDemoFacility(*host);
    // A facility that charges nothing for cards; the card tests set their fees.
    fromPortal(*host, "catalog.card_fees_set", "catalog", "fees", Json::object());
    host->services().numberBlocks->addBlock("card", 1, 500, "test");
    return host;
  }

  void signIn(EngineHost& host, Member member) {
    EngineShellModel shell(host);
    const auto members = cloud_->demoMembers();
    AuthResult result = await(shell.signIn(members.at(member).email, members.at(member).password));
    ASSERT_TRUE(result.ok()) << result.message;
  }

  // One event from the portal, received as a sync pass would.
  void fromPortal(EngineHost& host, const std::string& type, const std::string& aggregateType,
                  const std::string& aggregateId, Json payload) {
    cloud_->authorEvent(type, aggregateType, aggregateId, std::move(payload));
    receiveDemoFacility(host);
  }

  // The card fee catalogue naming the demo's card service for the kinds given.
  void cardFees(EngineHost& host, const std::vector<std::string>& kinds, std::int64_t familyMax = 6) {
    std::string cardService;
    for (const CatalogService& s : host.services().controlPlane->services()) {
      if (s.code == "CARD-NEW") cardService = s.serviceId;
    }
    ASSERT_FALSE(cardService.empty());
    Json payload = {{"family_members_max", familyMax}};
    for (const std::string& kind : kinds) payload[kind + "_service_id"] = cardService;
    fromPortal(host, "catalog.card_fees_set", "catalog", "fees", payload);
  }

  static RegistrationForm form(const std::string& surname, const std::string& otherNames,
                               const std::string& phone = "08031234567", const std::string& dob = "1990-04-12") {
    RegistrationForm f;
    f.surname = surname;
    f.otherNames = otherNames;
    f.phone = phone;
    f.dateOfBirth = dob;
    f.sex = "female";
    f.residentialAddress = "12 Hospital Road, Ibadan";
    return f;
  }

  static void writeImage(const std::filesystem::path& path, int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 136, 229));
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
  }

  static Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

}  // namespace morvanta::test
