// Sending tests to an outside laboratory, with what it charges owed to it in
// the books.
#include <algorithm>

#include "clock/clock.h"
#include "core/json.h"
#include "core/money.h"
#include "lab/lab_service.h"
#include "ledger/ledger.h"

namespace morvanta::inline lab {

// The checks run before the transaction opens, so a refusal leaves no event behind. One
// lab.referred_out event covers all the chosen tests, and a journal event may follow it; the
// returned list holds them in the order they were appended.
std::vector<EventEnvelope> LabService::referOut(const std::vector<std::string>& requestIds, const Actor& actor,
                                                std::int64_t costKobo, const std::optional<std::string>& expectedOn,
                                                const std::string& providerId,
                                                const std::optional<std::string>& reference) {
  if (requestIds.empty()) throw LabRefused("Choose the tests to send out.");
  if (costKobo < 0) {
    throw LabRefused("The cost cannot be negative.", {{"cost", "Enter what the outside laboratory charges."}});
  }
  // Past the bound every amount keeps to, a sum of the books could overflow.
  if (costKobo > kMaxAmountKobo) throw LabRefused(kAmountTooLarge, {{"cost", kAmountTooLargeHint}});
  // The expected date is optional: its form is tested only when blank() leaves a value, and
  // otherwise the event carries null.
  const std::optional<std::string> expected = blank(expectedOn);
  if (expected && !readsAsExpectedDate(*expected)) {
    throw LabRefused("Enter the expected date as a date.", {{"expected_on", "YYYY-MM-DD."}});
  }
  const std::optional<ExternalProvider> provider = controlPlane_.externalProvider(providerId);
  if (!provider) throw LabRefused("That laboratory is not on this machine yet. Sync, then try again.");
  if (!provider->active) throw LabRefused(provider->name + " is no longer in use.");

  std::vector<std::string> ids;
  std::vector<LabRequest> chosen;
  for (const std::string& id : requestIds) {
    // A repeated id is skipped, so A, B, A sends out A and B, and a test is named once in the
    // event and in the journal's text.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    LabRequest r = workable(id).request;
    if (r.status == "resulted" || r.status == "released") throw LabRefused(r.test + " already has a result.");
    if (r.referralId) throw LabRefused(r.test + " has already been sent out.");
    ids.push_back(id);
    // The request is moved last because the checks above still read its fields.
    chosen.push_back(std::move(r));
  }
  // There is a first element here: the list is not empty, and its first id cannot be skipped as a
  // duplicate, so it was either kept or refused by a throw. This request also supplies the
  // specimen and the visit for the events below.
  const LabRequest& first = chosen.front();
  for (const LabRequest& r : chosen) {
    if (r.patientId != first.patientId) throw LabRefused("Send one patient's tests at a time.");
  }

  Writers& w = writers();
  // The referral and its journal are written in one transaction, so the books cannot hold the cost
  // without the referral, nor the referral without its cost if posting throws.
  return db_.transaction([&] {
    const std::string referralId = w.ids.next();
    Json requestList = Json::array();
    std::string tests;
    for (const LabRequest& r : chosen) {
      requestList.push_back(r.requestId);
      // The separator goes before every name but the first: "Urea" then "Glucose" gives "Urea,
      // Glucose".
      tests += (tests.empty() ? "" : ", ") + r.test;
    }
    std::vector<EventEnvelope> out;
    out.push_back(append(actor, "lab.referred_out", "lab_referral", referralId,
                         Json{{"referral_id", referralId},
                              {"request_ids", std::move(requestList)},
                              {"specimen_id", textOrNull(first.specimenId)},
                              {"external_provider_id", providerId},
                              {"expected_on", textOrNull(expected)},
                              {"cost_kobo", costKobo},
                              {"reference", textOrNull(blank(reference))},
                              {"referred_by", actor.userId}},
                         visitOf(first)));
    // A referral that costs nothing posts no journal, so the list returned holds the referral
    // event alone.
    if (costKobo != 0) {
      // The journal is given the referral event's id, so that event has to be appended first. The
      // result is optional, and an empty one adds nothing to the list.
      std::optional<EventEnvelope> journal =
          postReferralJournal(w.ledger, actor, out.front().eventId(), costKobo, "Sent to " + provider->name + ": " + tests,
                              referralId, "lab.referred_out", visitOf(first));
      if (journal) out.push_back(std::move(*journal));
    }
    return out;
  });
}

}  // namespace morvanta::lab
