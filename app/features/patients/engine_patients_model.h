#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "core/task.h"
#include "core/types.h"
#include "registry/card_service.h"
#include "registry/patient_registry.h"

namespace morvanta {
class EngineHost;
}  // namespace morvanta

namespace morvanta::inline patients {

// A family that a new patient may join.
struct FamilyOption {
  std::string familyId;
  PatientSummary head;
  std::int64_t joined = 0;  // members besides the head
  std::int64_t max = 0;     // how many may join free
  bool full() const { return joined >= max; }
};

// What registration offers when the facility charges for hospital cards.
struct CardOffer {
  std::map<std::string, std::int64_t> prices;  // only the kinds that have a price
  std::int64_t familyMax = 6;
};

// The patient screens' one way into the registry, the card service and the
// blob store. It holds the host only and looks the services up at every
// call, so it stays valid while the database opens and closes. Reads answer
// empty while it is closed; changes act as the signed-in staff member and
// refresh the host's sync state once they succeed.
class EnginePatientsModel : public QObject {
  Q_OBJECT
 public:
  // The open-file dialog for images; none when cancelled.
  using ImagePicker = std::function<std::optional<std::filesystem::path>()>;

  static constexpr const char* kClosed = "The local database is not open. Check the System screen for the reason.";
  static constexpr const char* kSignIn = "Sign in before changing patient records.";

  explicit EnginePatientsModel(EngineHost& host, ImagePicker pickImage = {}, QObject* parent = nullptr);
  ~EnginePatientsModel() override;
  EnginePatientsModel(const EnginePatientsModel&) = delete;
  EnginePatientsModel& operator=(const EnginePatientsModel&) = delete;

  EngineHost& host() { return host_; }
  Instant now() const;

  std::optional<PatientRecord> get(const std::string& patientId);
  std::optional<CardState> cardOf(const std::string& patientId);
  std::optional<Bytes> photoBytes(const std::string& sha256);
  std::vector<PatientSummary> search(const std::string& query);
  std::vector<DuplicateCandidate> findPossibleDuplicates(const std::string& surname, const std::string& otherNames,
                                                         const std::optional<std::string>& dateOfBirth,
                                                         const std::optional<std::string>& phone,
                                                         const std::optional<std::string>& excludePatientId = {});
  std::int64_t count(const std::string& status);
  std::vector<PatientSummary> list(const std::string& status);
  // Each listed patient's latest standing visit, as its opening time.
  std::map<std::string, std::string> lastVisitsOf(const std::vector<PatientSummary>& patients);
  std::optional<Draft> loadDraft(const std::string& draftId);
  std::vector<Draft> listDrafts();

  Task<RegisteredPatient> registerPatient(RegistrationForm form, std::optional<std::string> draftId);
  Task<RegisteredPatient> registerWithCard(RegistrationForm form, CardChoice choice,
                                           std::optional<std::string> draftId);
  Task<void> replaceCard(std::string patientId);
  Task<void> update(std::string patientId, Json changes, std::optional<std::string> reason);
  Task<void> merge(std::string mergedId, std::string reason, std::string survivorId);
  Task<void> unmerge(std::string reason, std::string restoredId, std::string survivorId);
  // Needs no sign-in and refreshes nothing: drafts are local rows.
  Task<std::string> saveDraft(RegistrationForm form, std::optional<std::string> draftId);

  // A registration begun and neither saved nor cancelled when its screen went: the
  // idle lock ends the session and takes the screen with it. Kept in memory for
  // the member who typed it and handed back, once, when that member opens the
  // registration again.
  struct RegistrationLeft {
    std::string userId;
    RegistrationForm form;
    int step = 0;
    bool sameAddress = true;
    bool treatmentConsent = false;
    std::optional<std::string> draftId;
    std::optional<Bytes> photoBytes;
    std::optional<std::string> cardKind;
    std::optional<FamilyOption> chosenFamily;
  };
  void keepRegistration(RegistrationLeft left) { left_ = std::move(left); }
  std::optional<RegistrationLeft> takeRegistration(const std::string& userId);

  std::vector<FamilyOption> searchFamilies(const std::string& query);
  std::optional<CardOffer> cardOffer();
  // The stored photo's SHA-256; none when no file was chosen.
  std::optional<std::string> pickAndStorePhoto();
  // Writes "<name>-<stamp>.csv" into Downloads and answers its full path.
  std::filesystem::path exportCsv(const std::string& name, const std::vector<std::vector<std::string>>& rows);
  static std::string csvCell(const std::string& text);
  // The file name's stamp of a time: 2026-03-07T09-41-05.
  static std::string exportStamp(Instant time);

 signals:
  // Once per burst of the host's notifications.
  void changed();

 private:
  PatientRegistry& registry();
  CardService& cards();
  Actor actor();

  EngineHost& host_;
  ImagePicker pickImage_;
  HostChanges changes_;
  std::optional<RegistrationLeft> left_;
};

}  // namespace morvanta::patients
