// Sending a study to an outside imaging centre, with what it charges owed to
// it in the books.
#include "core/json.h"
#include "core/money.h"
#include "radiology/radiology_service.h"

namespace morvanta::inline radiology {

// All refusals come before the transaction opens: amount and date first, then the centre, then the
// request. The referral and its journal are appended inside one transaction so that they stand or
// fall together, and they are returned in that order.
std::vector<EventEnvelope> RadiologyService::referOut(const std::string& requestId, const Actor& actor,
                                                      std::int64_t costKobo,
                                                      const std::optional<std::string>& expectedOn,
                                                      const std::string& providerId,
                                                      const std::optional<std::string>& reference) {
  // Amounts are whole kobo, 100 to the naira, so 2500000 means 25,000 naira. Zero is accepted and
  // books no journal.
  if (costKobo < 0) throw RadiologyRefused("The cost cannot be negative.", {{"cost", "Enter what the centre charges."}});
  // Past the bound every amount keeps to, a sum of the books could overflow.
  if (costKobo > kMaxAmountKobo) throw RadiologyRefused(kAmountTooLarge, {{"cost", kAmountTooLargeHint}});
  // A date left out is accepted and stored as null; only one that was given has its form checked.
  const std::optional<std::string> expected = trimmedText(expectedOn);
  if (expected && !readsAsExpectedDate(*expected)) {
    throw RadiologyRefused("Enter the expected date as a date.", {{"expected_on", "YYYY-MM-DD."}});
  }
  const std::optional<ExternalProvider> centre = controlPlane_.externalProvider(providerId);
  if (!centre) throw RadiologyRefused("That centre is not on this machine yet. Sync, then try again.");
  if (!centre->active) throw RadiologyRefused(centre->name + " is no longer in use.");
  const RadiologyRequest r = workable(requestId).request;
  // Judged by the referral id, so a request that already has a referral is refused whatever its
  // status has become since.
  if (r.referralId) throw RadiologyRefused(r.study + " has already been sent out.");
  // A study that is performed but still without a report can be sent out.
  if (r.status == "reported" || r.status == "released") throw RadiologyRefused(r.study + " already has a report.");

  Writers& w = writers();
  return db_.transaction([&] {
    const std::string referralId = w.ids.next();
    std::vector<EventEnvelope> out;
    out.push_back(append(actor, "radiology.referred_out", "imaging_referral", referralId,
                         Json{{"referral_id", referralId},
                              {"request_ids", Json::array({requestId})},
                              {"external_provider_id", providerId},
                              {"expected_on", textOrNull(expected)},
                              {"cost_kobo", costKobo},
                              {"reference", textOrNull(trimmedText(reference))},
                              {"referred_by", actor.userId}},
                         visitOf(r)));
    if (costKobo != 0) {
      // The journal takes the id of the referral event just appended, so that event has to come
      // first. The call may give no journal, in which case the referral is returned alone.
      std::optional<EventEnvelope> journal =
          postReferralJournal(w.ledger, actor, out.front().eventId(), costKobo,
                              "Sent to " + centre->name + ": " + r.study, referralId, "radiology.referred_out",
                              visitOf(r));
      if (journal) out.push_back(std::move(*journal));
    }
    return out;
  });
}

}  // namespace morvanta::radiology
