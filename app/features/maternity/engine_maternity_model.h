#pragma once

// The maternity screens' and dialogs' one way into the engine. It holds
// nothing but the host: every call finds the maternity service, the session,
// the control plane, the registry and the clock at the moment it is made, so
// the model serves the engine across the database closing and opening again
// and across changes of staff. Reads answer fixed values while the database
// is closed; writes refuse, the closed database first, then nobody signed in.
// Writes notify nothing: the screen that asked reloads itself, the others at
// the host's next notice, which `changed` passes on once per engine step.
#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "maternity/maternity_service.h"
#include "registry/patient_summary.h"

namespace morvanta::inline maternity {

class EngineMaternityModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kSearchLimit = 20;

  explicit EngineMaternityModel(EngineHost& host, QObject* parent = nullptr);
  EngineMaternityModel(const EngineMaternityModel&) = delete;
  EngineMaternityModel& operator=(const EngineMaternityModel&) = delete;

  // --- As the signed-in staff member ---
  Booked book(const std::string& patientId, const PregnancyBooking& booking);
  EventEnvelope recordContact(const std::string& pregnancyId, const AntenatalContactForm& form);
  EventEnvelope recordPartograph(const std::string& pregnancyId, const PartographExamination& examination);
  Delivered deliver(const std::string& pregnancyId, const DeliveryRecord& delivery);
  EventEnvelope recordPostnatal(const std::string& pregnancyId, const PostnatalContactForm& form);
  EventEnvelope close(const std::string& pregnancyId, const std::string& reason,
                      const std::optional<std::string>& note);

  // --- Reads: fixed answers while the database is closed ---
  std::vector<PregnancyItem> clinic();
  std::vector<PregnancyItem> inLabour();
  std::vector<PregnancyItem> postnatal();
  std::vector<PregnancyItem> pregnanciesOf(const std::string& patientId);
  std::optional<PregnancyItem> pregnancy(const std::string& pregnancyId);
  std::vector<AntenatalContact> contactsOf(const std::string& pregnancyId);
  std::vector<PartographEntry> partographOf(const std::string& pregnancyId);
  std::optional<Delivery> deliveryOf(const std::string& pregnancyId);
  std::vector<PostnatalContact> postnatalOf(const std::string& pregnancyId);
  std::optional<MaternityService::Closing> closingOf(const std::string& pregnancyId);
  // The facility's schedule, or the default weeks.
  std::vector<std::int64_t> contactWeeks();
  // The facility's day, or the UTC date of the corrected clock.
  std::string today();
  // The corrected clock.
  Instant now() const;
  std::map<std::string, std::string> staffNames();
  // Active patients matching the text, at most 20.
  std::vector<PatientSummary> findPatients(const std::string& text);

 signals:
  // The host's notices, once per engine step, on the UI loop.
  void changed();

 private:
  MaternityService* service() const { return host_.services().maternity.get(); }
  // The service and who acts, refused in that order.
  template <class F>
  auto act(F&& call);

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::maternity
