/*
 * Passes feedback reads and writes on to the engine's service, which it looks up through the host
 * again for each call instead of keeping a pointer. Named writes fetch the service, then the
 * actor, and hand both to writeAndRefresh; the anonymous write calls the service directly and
 * refreshes the sync state itself. What the host reports as changed comes back out as changed(),
 * the signal a screen reloads on.
 */
#include "features/feedback/engine_feedback_model.h"

#include "registry/patient_registry.h"

namespace morvanta::inline feedback {

EngineFeedbackModel::EngineFeedbackModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineFeedbackModel::~EngineFeedbackModel() = default;

std::vector<FeedbackFile> EngineFeedbackModel::open() {
  return service() ? service()->open() : std::vector<FeedbackFile>{};
}

std::vector<FeedbackFile> EngineFeedbackModel::mine() {
  // The session is checked before the service, so with nobody signed in the answer is empty even
  // while the database is closed; with a session, a closed database is refused.
  const std::optional<Session> session = host_.session();
  if (!session) return {};
  return openService<FeedbackRefused>(service()).mine(session->userId());
}

EventEnvelope EngineFeedbackModel::submit(const std::string& category, const std::string& kind,
                                          const std::string& text) {
  FeedbackService& s = openService<FeedbackRefused>(service());
  const Actor who = signedInActor<FeedbackRefused>(host_);
  return writeAndRefresh(host_, s, who,
                         [&](FeedbackService& f, const Actor& a) { return f.submit(a, category, kind, text); });
}

EventEnvelope EngineFeedbackModel::record(const std::string& category, const std::optional<std::string>& contact,
                                          const std::optional<std::string>& name, const std::string& kind,
                                          const std::optional<std::string>& patientId, const std::string& text) {
  FeedbackService& s = openService<FeedbackRefused>(service());
  const Actor who = signedInActor<FeedbackRefused>(host_);
  return writeAndRefresh(host_, s, who, [&](FeedbackService& f, const Actor& a) {
    return f.record(a, category, contact, name, kind, patientId, text);
  });
}

std::string EngineFeedbackModel::submitAnonymously(const std::string& category, const std::string& kind,
                                                   const std::string& text) {
  FeedbackService& s = openService<FeedbackRefused>(service());
  std::string receipt = s.submitAnonymously(category, kind, text).receipt;
  // writeAndRefresh needs an actor and there is none here, so the sync state is refreshed by hand.
  // A submission that throws never gets this far.
  host_.refreshSyncState();
  return receipt;
}

std::optional<FeedbackFile> EngineFeedbackModel::byReceipt(const std::string& code) {
  return service() ? service()->byReceipt(code) : std::nullopt;
}

std::vector<PatientSummary> EngineFeedbackModel::searchPatients(const std::string& text) {
  // The search depends on the patient registry and not on the feedback service, so it is the
  // registry that is checked for null.
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  return registry->search(text, kSearchLimit, "active");
}

}  // namespace morvanta::feedback
