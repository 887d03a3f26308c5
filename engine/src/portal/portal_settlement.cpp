// The hub's settlement of the portal's online payments: one receipt each,
// read back every pass from billing's receipts (of the payments the events
// since the last pass touched, and those that pass found with work), so
// that nothing is stored and a payment two hubs receipted is set right by
// voiding the later one.
#include <algorithm>

#include "control_plane/staff_text.h"
#include "core/json.h"
#include "portal/patient_portal_service.h"
#include "registry/patient_rows.h"
#include "telemedicine/settlement_pass.h"

namespace morvanta::inline portal {

std::vector<EventEnvelope> PatientPortalService::settle() {
  // A hub without reception or finance holds no receipts but its own: it
  // would receipt again what an earlier hub receipted and never see the two.
  const bool settles = hubEpoch_ && hubEpoch_() && billing_ &&
                       (capabilities_.has(Capability::reception) || capabilities_.has(Capability::finance));
  // Off the hub nothing is settled, and the first pass on it looks at everything.
  if (!settles) {
    tail_.forget();
    return {};
  }
  const std::optional<SettlementTail::Touched> touched = tail_.advance(db_, events_.runner());
  std::vector<EventEnvelope> out;
  try {
    for (const OnlinePayment& payment : paymentsWithWork(touched ? &*touched : nullptr)) {
      passOverOwnFailure([&] { settlePayment(payment, out); });
    }
  } catch (...) {
    tail_.forget();
    throw;
  }
  return out;
}

// Every payment but those receipted once for certain: the receipts are
// matched on the reference as it stands, so a reference with blanks around
// it is always read and judged on its trimmed form.
std::vector<OnlinePayment> PatientPortalService::paymentsWithWork(const SettlementTail::Touched* touched) {
  const std::string receipts =
      "FROM receipts r WHERE r.patient_id = o.patient_id AND r.reference = o.payment_reference "
      "AND r.method = 'paystack' AND r.issued_at <> ''";
  const std::string among =
      touched ? "FROM (SELECT value AS id FROM json_each(?1) UNION SELECT value FROM json_each(?2) UNION SELECT "
                "payment_id FROM online_payments WHERE patient_id IN (SELECT value FROM json_each(?3))) c CROSS JOIN "
                "online_payments o ON o.payment_id = c.id "
              : "FROM online_payments o ";
  Statement s = db_.prepare("SELECT " + OnlinePayment::table().columnList("o") + " " + among +
                            "WHERE o.amount_kobo > 0 AND (SELECT COUNT(*) = 0 OR TOTAL(r.status = "
                            "'issued') > 1 " + receipts + ") ORDER BY o.received_at, o.payment_id");
  if (touched) {
    s.bindAll(Json(unfinishedPayments_).dump(), Json(touched->payments).dump(), Json(touched->patients).dump());
  }
  std::vector<OnlinePayment> out = rows::readAll<OnlinePayment>(s);
  unfinishedPayments_.clear();
  for (const OnlinePayment& p : out) unfinishedPayments_.insert(p.paymentId);
  return out;
}

void PatientPortalService::settlePayment(const OnlinePayment& p, std::vector<EventEnvelope>& out) {
  if (!patientRegistered(db_, p.patientId)) return;
  const std::string reference = staff_text::trimmed(p.paymentReference);
  if (p.amountKobo < 1 || reference.empty()) return;
  std::vector<Receipt> receipts = billing_->receiptsOf(p.patientId);
  std::erase_if(receipts, [&](const Receipt& r) { return r.method != "paystack" || r.reference != reference; });
  std::sort(receipts.begin(), receipts.end(),
            [](const Receipt& x, const Receipt& y) { return x.receiptId < y.receiptId; });
  const Actor system = Actor::system();
  if (receipts.empty()) {
    IssuedReceipt issued = p.purpose == "top_up"
                               ? billing_->takeDeposit(p.patientId, system, p.amountKobo, "paystack", reference)
                               : billing_->takePayment(p.patientId, system, p.amountKobo, "paystack", reference);
    for (EventEnvelope& e : issued.events) out.push_back(std::move(e));
    return;
  }
  std::erase_if(receipts, [](const Receipt& r) { return r.status != "issued"; });
  for (std::size_t i = 1; i < receipts.size(); ++i) {
    for (EventEnvelope& e : billing_->voidReceiptNow(receipts[i].receiptId, system, "system",
                                                     "Receipted twice for one online payment by a hub that had "
                                                     "been replaced")) {
      out.push_back(std::move(e));
    }
  }
}

}  // namespace morvanta::portal
