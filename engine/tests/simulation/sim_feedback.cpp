// Feedback and the document library: submissions on any device (some
// anonymous, some written down for a patient or visitor, some refused) and
// read marks of the library's documents by the staff; the portal
// acknowledges, answers and resolves feedback and publishes and withdraws
// documents.
#include <string>

#include "crypto/sha256.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kFeedbackStaff = {"USR-1", "USR-2", "USR-3"};
const std::vector<std::string> kFeedbackKinds = {"complaint", "suggestion"};
const std::vector<std::string> kFeedbackCategories = {"care", "waiting", "food", "work", "other"};

// The bytes of a document's version, the same on every device.
std::string documentBytes(const std::string& document, std::int64_t version) {
  return "%PDF " + document + " v" + std::to_string(version);
}

bool submitFeedback(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const std::string kind = rng.percent(95) ? rng.pick(kFeedbackKinds) : "praise";
  const std::string category = rng.pick(kFeedbackCategories);
  const std::string text = rng.percent(95) ? "It could be better" : " ";
  switch (rng.below(3)) {
    case 0:
      return attempt(world, [&] { return device.feedback().submitAnonymously(category, kind, text).event; });
    case 1: {
      const std::string who = rng.percent(10) ? "USR-NEW" : rng.pick(kFeedbackStaff);
      return attempt(world, [&] { return device.feedback().submit(Actor{who, "Staff"}, category, kind, text); });
    }
    default: {
      const std::optional<std::string> name = rng.percent(80) ? std::optional<std::string>("Mrs Obi") : std::nullopt;
      return attempt(world, [&] {
        return device.feedback().record(Actor{rng.pick(kFeedbackStaff), "Staff"}, category, std::nullopt, name, kind,
                                        std::nullopt, text);
      });
    }
  }
}

bool readDocument(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(30)) return false;
  const std::vector<LibraryEntry> entries = device.library().entries(std::nullopt);
  if (entries.empty()) return false;
  const LibraryVersion& v = rng.pick(entries).version;
  // Now and then the file has reached this device by the time it is read.
  if (rng.percent(80) && !v.blobSha256.empty()) {
    const std::string bytes = documentBytes(v.documentId, v.version);
    device.blobs().receive(v.blobSha256, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                           "application/pdf", false);
  }
  return attempt(world,
                 [&] { return device.library().markRead(v.documentId, Actor{rng.pick(kFeedbackStaff), "Staff"}); });
}

// --- The portal ---

void feedbackDecision(World& world, Rng& rng) {
  if (!rng.percent(30)) return;
  const std::vector<std::string> submitted = onCloud(world, "feedback.submitted");
  if (submitted.empty()) return;
  const std::string item = rng.percent(5) ? "FB-UNSEEN" : rng.pick(submitted);
  Json p = {{"feedback_id", item}};
  switch (rng.below(3)) {
    case 0:
      if (rng.percent(70)) p["handler_user_id"] = rng.pick(kFeedbackStaff);
      world.portal("feedback.acknowledged", "feedback", item, p);
      break;
    case 1:
      // Sent again under its id, it replaces the answer.
      p["response_id"] = "RESP-" + item + "-" + std::to_string(rng.below(2));
      p["text"] = "We are looking into it";
      p["to_submitter"] = rng.percent(50);
      world.portal("feedback.responded", "feedback", item, p);
      break;
    default:
      if (rng.percent(70)) p["outcome"] = rng.percent(50) ? "upheld" : "not_upheld";
      world.portal("feedback.resolved", "feedback", item, p);
      break;
  }
}

void libraryDecision(World& world, Rng& rng) {
  if (!rng.percent(20)) return;
  const std::string document = "DOC-" + std::to_string(rng.below(6));
  if (rng.percent(10)) {
    world.portal("library.document_withdrawn", "library", document, {{"document_id", document}, {"reason", "Old"}});
    return;
  }
  const std::int64_t version = rng.between(1, 3);
  const std::string bytes = documentBytes(document, version);
  Json p = {{"document_id", document}, {"version", version}, {"title", "Policy " + document},
            {"category", "policy"}, {"audience", rng.percent(50) ? "everyone" : "roles"},
            {"role_ids", Json::array({"ROLE-CLERK"})}};
  if (rng.percent(90)) {
    p["blob_sha256"] = sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  world.portal("library.document_published", "library", document, p);
}

}  // namespace

// Of no weight: each writes now and then from a stream of its own, so that
// the seeds' other histories stay as they were.
std::vector<EventSource> feedbackSources() {
  return {
      {"feedback submitted", 0, {}, submitFeedback},
      {"document read", 0, {}, readDocument},
  };
}

std::vector<PortalSource> feedbackPortalSources() {
  return {{"feedback decision", 0, feedbackDecision}, {"library decision", 0, libraryDecision}};
}

}  // namespace morvanta::sim
