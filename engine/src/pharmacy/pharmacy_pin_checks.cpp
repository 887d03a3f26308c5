// The two operations that await a staff member's PIN: a controlled drug's
// witness and a write-off's authoriser. Each checks, awaits the PIN, then
// checks again and appends with nothing awaited in between.
#include "pharmacy/pharmacy_service.h"

namespace morvanta::inline pharmacy {

namespace {

// Without staff sign-in on this machine no PIN can be checked. The hint is
// the sentence itself unless one is given.
void refuseUnlessAccepted(const std::optional<AuthResult>& checked, const std::string& field, const std::string& hint) {
  if (!checked) throw PharmacyRefused("Sign in first.", {{field, hint.empty() ? "Sign in first." : hint}});
  if (!checked->ok()) {
    const std::string problem = secondPinProblem(*checked, hint.empty() ? checked->message : hint);
    throw PharmacyRefused(checked->failure == AuthFailure::wrongPin ? checked->message : problem, {{field, problem}});
  }
}

}  // namespace

Task<EventEnvelope> PharmacyService::dispense(std::string prescriptionId, Actor actor, DispenseRequest request) {
  const DispenseChecked first = checkDispense(prescriptionId, actor, request);
  if (first.witness) {
    // A wrong PIN's audit event is written by the check itself and stays.
    std::optional<AuthResult> checked;
    if (pinCheck_) checked = co_await pinCheck_(request.witnessPin.value_or(""), *first.witness);
    refuseUnlessAccepted(checked, "witness_pin", "");
  }
  // Anything may have arrived while the PIN was checked: the checks run
  // again with the append, with nothing awaited between them.
  co_return recordDispense(prescriptionId, actor, request);
}

Task<EventEnvelope> PharmacyService::writeOff(Actor actor, std::string authorisedBy, std::string batchId,
                                              std::string storeId, std::string kind, std::int64_t quantity,
                                              std::string reason, std::optional<std::string> authoriserPin) {
  checkWriteOff(authorisedBy, kind, reason);
  // Naming someone else as the authoriser takes that person's PIN.
  if (authorisedBy != actor.userId) {
    if (!authoriserPin || authoriserPin->empty()) {
      throw PharmacyRefused("The authoriser confirms with their PIN.",
                            {{"authorised_by", "Enter the authoriser's PIN."}});
    }
    std::optional<AuthResult> checked;
    if (pinCheck_) checked = co_await pinCheck_(*authoriserPin, authorisedBy);
    refuseUnlessAccepted(checked, "authorised_by", "Check the authoriser's PIN.");
  }
  co_return recordWriteOff(actor, authorisedBy, batchId, storeId, kind, quantity, reason);
}

}  // namespace morvanta::pharmacy
