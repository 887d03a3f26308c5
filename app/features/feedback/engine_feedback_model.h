#pragma once

// The feedback screen's, its dialog's and the kiosk's one way into the
// engine. It holds nothing but the host: every call finds the feedback
// service at the moment it is made. The open list, a receipt's file and the
// patient search answer empty while the database is closed; the rest
// refuse, the closed database before nobody signed in. Anonymous feedback
// never reads the session.
#include <QObject>

#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "features/feedback/feedback_error.h"
#include "governance/feedback_service.h"
#include "host/engine_host.h"
#include "registry/patient_summary.h"

namespace morvanta::inline feedback {

class EngineFeedbackModel : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kSearchLimit = 20;

  explicit EngineFeedbackModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineFeedbackModel() override;
  EngineFeedbackModel(const EngineFeedbackModel&) = delete;
  EngineFeedbackModel& operator=(const EngineFeedbackModel&) = delete;

  std::vector<FeedbackFile> open();
  // The signed-in member's own; empty while nobody is signed in.
  std::vector<FeedbackFile> mine();
  EventEnvelope submit(const std::string& category, const std::string& kind, const std::string& text);
  EventEnvelope record(const std::string& category, const std::optional<std::string>& contact,
                       const std::optional<std::string>& name, const std::string& kind,
                       const std::optional<std::string>& patientId, const std::string& text);
  // The receipt code, "XXXX-XXXX-XXXX".
  std::string submitAnonymously(const std::string& category, const std::string& kind, const std::string& text);
  std::optional<FeedbackFile> byReceipt(const std::string& code);
  std::vector<PatientSummary> searchPatients(const std::string& text);
  Instant now() const { return host_.clock().correctedNow(); }

 signals:
  void changed();

 private:
  FeedbackService* service() const { return host_.services().feedback.get(); }

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::feedback
