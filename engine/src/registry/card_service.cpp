/*
 * Issues patient cards, raises their fees and works out which cards are paid. The card tables are
 * only read here; changes are made by appending events. registerWithCard() checks the choice,
 * registers the patient and goes on to issue(), which replace() also uses for a patient who
 * already has a card. On the reading side, cardOf() and unpaidAmong() pick a patient's latest card
 * and leave it to paidOf() to settle whether it is paid.
 */
#include "registry/card_service.h"

#include <algorithm>

#include "billing/charge_prices.h"
#include "core/json.h"
#include "ledger/chart_of_accounts.h"

namespace morvanta::inline registry {
namespace {

// marks(3) gives "?, ?, ?". marks(0) gives empty text, so paidOf() returns early when no card is
// left to look up and does not build an empty IN list.
std::string marks(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace

CardService::CardService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, PatientRegistry& registry,
                         UlidGenerator ids, Ledger* ledger, TimeFunction correctedNow, int utcOffsetMinutes)
    : db_(db),
      events_(&events),
      controlPlane_(controlPlane),
      registry_(registry),
      ids_(std::move(ids)),
      ledger_(ledger),
      now_(std::move(correctedNow)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// Without an event store and a ledger this object can answer questions but has nothing to append
// to; issue(), registerWithCard() and replace() need the other constructor.
CardService::CardService(EngineDatabase& db, ControlPlane& controlPlane, PatientRegistry& registry,
                         TimeFunction correctedNow, int utcOffsetMinutes)
    : db_(db),
      events_(nullptr),
      controlPlane_(controlPlane),
      registry_(registry),
      ledger_(nullptr),
      now_(std::move(correctedNow)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

std::optional<CardFee> CardService::fees() {
  Statement s = db_.prepare(std::string("SELECT ") + CardFee::kColumns + " FROM card_fees WHERE key = 'fees'");
  if (!s.step()) return std::nullopt;
  return CardFee::read(s);
}

bool CardService::required() {
  const std::optional<CardFee> fee = fees();
  // A replacement service alone does not make cards required, since it only prices a card that
  // follows an earlier one.
  return fee && (fee->personalServiceId || fee->familyServiceId);
}

std::optional<std::string> CardService::selfPaySchedule() {
  for (const TariffSchedule& schedule : controlPlane_.tariffSchedules()) {
    if (schedule.kind == "self_pay") return schedule.scheduleId;
  }
  return std::nullopt;
}

std::optional<std::int64_t> CardService::priceOf(const std::string& serviceId,
                                                 const std::optional<std::string>& scheduleId) {
  // With utcOffsetMinutes_ at 60, 23:30 UTC is passed on as 00:30 of the next day, so the price is
  // looked up for the new local day.
  if (!scheduleId) return std::nullopt;
  // Priced on the service's own local day, whatever the facility's offset.
  return controlPlane_.priceFor(serviceId, *scheduleId, now_() + std::chrono::minutes(utcOffsetMinutes_));
}

std::map<std::string, std::optional<std::int64_t>> CardService::prices() {
  std::map<std::string, std::optional<std::int64_t>> out;
  const std::optional<CardFee> fee = fees();
  // Without fees the map is empty. With them it has all three keys, and a key without a value
  // stands for a service that is not named or has no price.
  if (!fee) return out;
  const std::optional<std::string> schedule = selfPaySchedule();
  auto price = [&](const std::optional<std::string>& serviceId) {
    return serviceId ? priceOf(*serviceId, schedule) : std::nullopt;
  };
  out["personal"] = price(fee->personalServiceId);
  out["family"] = price(fee->familyServiceId);
  out["replacement"] = price(fee->replacementServiceId);
  return out;
}

// Returns the ids of the paid cards among those given. A charge missing from prices is not taken
// as free: its card goes on to the payment rows, like one with a positive price.
std::set<std::string> CardService::paidOf(const std::vector<PatientCard>& cards,
                                          const std::map<std::string, std::int64_t>& prices) {
  std::set<std::string> paid;
  std::vector<std::string> charged;
  for (const PatientCard& card : cards) {
    if (!card.chargeId) {
      paid.insert(card.cardId);
    } else if (auto price = prices.find(*card.chargeId); price != prices.end() && price->second == 0) {
      // Nothing is ever paid against a fee of 0, so no notice will come.
      paid.insert(card.cardId);
    } else {
      charged.push_back(card.cardId);
    }
  }
  if (charged.empty()) return paid;
  std::map<std::string, std::set<std::string>> paidOn, reversedOn;  // receipts, by card
  Statement s = db_.prepare("SELECT card_id, receipt_id, reversed FROM card_payments WHERE card_id IN (" +
                            marks(charged.size()) + ")");
  int i = 0;
  for (const std::string& id : charged) s.bind(++i, id);
  while (s.step()) (s.int64(2) != 0 ? reversedOn : paidOn)[s.text(0)].insert(s.text(1));
  // A receipt once reversed never counts again; a payment on another does.
  for (const auto& [card, receipts] : paidOn) {
    // operator[] adds an empty set for a card without reversals, so the reference is valid. With
    // R1 paid, R1 reversed and R2 paid, R1 drops out, R2 remains and the card is paid; with R1
    // alone it is unpaid.
    const std::set<std::string>& reversed = reversedOn[card];
    for (const std::string& receipt : receipts) {
      if (!reversed.contains(receipt)) paid.insert(card);
    }
  }
  return paid;
}

std::optional<CardFamily> CardService::family(const std::string& familyId) {
  std::vector<PatientCard> cards;
  {
    Statement s = db_.prepare(std::string("SELECT ") + PatientCard::kColumns +
                              " FROM patient_cards WHERE family_id = ? ORDER BY issued_at, card_id");
    s.bind(1, familyId);
    while (s.step()) cards.push_back(PatientCard::read(s));
  }
  // head points into cards, so the vector must not change from here on.
  const PatientCard* head = nullptr;
  for (const PatientCard& card : cards) {
    if (card.kind == "family") {
      head = &card;
      break;
    }
  }
  // Cards that share a family_id do not make a family without the head's own card: checkChoice()
  // then refuses, and cardOf() leaves members empty.
  if (head == nullptr) return std::nullopt;
  CardFamily out{familyId, head->patientId, 6, {head->patientId}};
  for (const PatientCard& card : cards) {
    // A replacement card carries the same family_id, so one patient may have several cards here
    // yet counts as one member.
    if (std::find(out.members.begin(), out.members.end(), card.patientId) == out.members.end()) {
      out.members.push_back(card.patientId);
    }
  }
  if (const std::optional<CardFee> fee = fees()) out.max = fee->familyMembersMax;
  return out;
}

std::optional<std::string> CardService::familyOfHead(const std::string& patientId) {
  // Looks for the family card among all the patient's cards, not just the latest: a head whose
  // card was replaced has a later one of kind "replacement".
  Statement s = db_.prepare("SELECT family_id FROM patient_cards WHERE patient_id = ? AND kind = 'family' LIMIT 1");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  return s.optText(0);
}

std::optional<CardState> CardService::cardOf(const std::string& patientId) {
  Statement s = db_.prepare(std::string("SELECT ") + PatientCard::kColumns +
                            " FROM patient_cards WHERE patient_id = ? ORDER BY issued_at DESC, card_id DESC LIMIT 1");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  CardState state{PatientCard::read(s), false, 0, {}};
  s.reset();
  std::map<std::string, std::int64_t> prices;
  if (state.card.chargeId) {
    prices = chargePricesOnDevice(db_, {*state.card.chargeId});
    // priceKobo stays 0 when no price is found for the charge, but prices then has no entry
    // either, so paidOf() does not mistake the card for a free one.
    if (auto it = prices.find(*state.card.chargeId); it != prices.end()) state.priceKobo = it->second;
  }
  state.paid = paidOf({state.card}, prices).contains(state.card.cardId);
  if (state.card.familyId) {
    if (std::optional<CardFamily> f = family(*state.card.familyId)) state.members = std::move(f->members);
  }
  return state;
}

std::set<std::string> CardService::unpaidAmong(const std::vector<std::string>& patientIds) {
  std::vector<std::string> ids;
  for (const std::string& id : patientIds) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  if (ids.empty()) return {};
  // Each patient's latest card, for all of them in one read.
  std::vector<PatientCard> latest;
  {
    std::string values;
    for (std::size_t i = 0; i < ids.size(); ++i) values += i == 0 ? "(?)" : ", (?)";
    // The columns are written out with their alias but must keep the order of
    // PatientCard::kColumns, as read() goes by position. For a patient without a card the inner
    // SELECT gives NULL, which equals nothing, so that patient has no row and is not reported as
    // unpaid.
    Statement s = db_.prepare("WITH ids(id) AS (VALUES " + values + ") SELECT c.card_id, c.patient_id, c.kind, "
                              "c.family_id, c.charge_id, c.issued_by, c.issued_at FROM ids CROSS JOIN patient_cards c "
                              "WHERE c.card_id = (SELECT n.card_id FROM patient_cards n WHERE n.patient_id = ids.id "
                              "ORDER BY n.issued_at DESC, n.card_id DESC LIMIT 1)");
    int i = 0;
    for (const std::string& id : ids) s.bind(++i, id);
    while (s.step()) latest.push_back(PatientCard::read(s));
  }
  std::vector<std::string> charges;
  for (const PatientCard& card : latest) {
    if (card.chargeId) charges.push_back(*card.chargeId);
  }
  const std::set<std::string> paid = paidOf(latest, chargePricesOnDevice(db_, charges));
  std::set<std::string> out;
  for (const PatientCard& card : latest) {
    if (!paid.contains(card.cardId)) out.insert(card.patientId);
  }
  return out;
}

// Throws CardRefused for a choice that cannot be met. "replacement" is no choice here and falls to
// the last refusal; replace() issues it without this check.
void CardService::checkChoice(const CardChoice& choice) {
  const std::optional<CardFee> fee = fees();
  if (choice.kind == "personal") {
    if (!fee || !fee->personalServiceId) throw CardRefused("The hospital has not named a personal card in the portal.");
  } else if (choice.kind == "family") {
    if (!fee || !fee->familyServiceId) throw CardRefused("The hospital has not named a family card in the portal.");
  } else if (choice.kind == "family_member") {
    const std::optional<CardFamily> f = family(choice.familyId.value_or(""));
    if (!f) {
      throw CardRefused("That family is not on this machine. Choose the family by its head, who holds the family card.");
    }
    // members includes the head, hence the minus one. With a max of 6, a family of 6 patients has
    // 5 besides the head and takes another; at 7 patients, 6 >= 6 refuses.
    if (static_cast<std::int64_t>(f->members.size()) - 1 >= f->max) {
      throw CardRefused("That family already has " + std::to_string(f->max) + (f->max == 1 ? " member" : " members") +
                        " besides its head, the most a family card covers. Register this patient with a card of "
                        "their own.");
    }
  } else {
    throw CardRefused("Choose a personal card, a family card, or joining a family.");
  }
}

std::vector<EventEnvelope> CardService::issue(const std::string& patientId, const std::string& kind,
                                              const std::optional<std::string>& familyId, const Actor& actor) {
  return db_.transaction([&] {
    std::optional<std::string> serviceId;
    // "family_member" matches none of these kinds, so that card is issued without a charge, as is
    // a card whose service is not named.
    if (const std::optional<CardFee> fee = fees()) {
      if (kind == "personal") serviceId = fee->personalServiceId;
      if (kind == "family") serviceId = fee->familyServiceId;
      if (kind == "replacement") serviceId = fee->replacementServiceId;
    }
    const std::string cardId = ids_.next();
    std::optional<CatalogService> service;
    std::optional<std::string> schedule, chargeId;
    std::int64_t price = 0;
    if (serviceId) {
      service = controlPlane_.service(*serviceId);
      if (!service) throw CardRefused("The card's service is not on this machine yet. Sync, then try again.");
      schedule = selfPaySchedule();
      const std::optional<std::int64_t> found = priceOf(*serviceId, schedule);
      if (!found) {
        throw CardRefused(service->name +
                          " has no self-pay price. Ask the administrator to publish one under Services & prices.");
      }
      price = *found;
      chargeId = ids_.next();
    }

    NewEvent card;
    card.eventType = "patient.card_issued";
    card.aggregateType = "patient";
    card.aggregateId = patientId;
    card.payload["card_id"] = cardId;
    card.payload["patient_id"] = patientId;
    card.payload["kind"] = kind;
    // A family card founds its family under its own id.
    card.payload["family_id"] = kind == "family" ? Json(cardId) : textOrNull(familyId);
    card.payload["charge_id"] = textOrNull(chargeId);
    card.payload["issued_by"] = actor.userId;
    // The card and its fee are appended as one batch, card first; out.back() below counts on the
    // fee being last.
    std::vector<NewEvent> batch{card};
    if (chargeId) {
      NewEvent fee;
      fee.eventType = "billing.card_fee_charged";
      fee.aggregateType = "charge";
      fee.aggregateId = *chargeId;
      fee.payload["charge_id"] = *chargeId;
      fee.payload["patient_id"] = patientId;
      fee.payload["card_id"] = cardId;
      fee.payload["service_id"] = *serviceId;
      fee.payload["tariff_schedule_id"] = *schedule;
      fee.payload["price_kobo"] = price;
      fee.payload["description"] = service->name;
      fee.payload["raised_by"] = actor.userId;
      batch.push_back(std::move(fee));
    }
    std::vector<EventEnvelope> out = events().append(batch, actor);

    // A price of 0 still has its charge event, which lets paidOf() see the card as free, but it
    // leaves nothing to post to the ledger.
    if (chargeId && ledger_ != nullptr && price != 0) {
      // The same amount stands on opposite sides of the two lines, so the journal balances: a
      // price of 50000 gives 50000, 0 and then 0, 50000.
      const std::vector<JournalLine> lines = {{"1100", price, 0},
                                              {ChartOfAccounts::revenueFor(service->module.value_or("")), 0, price}};
      if (std::optional<EventEnvelope> journal = ledger_->postJournal(actor, out.back().eventId(), lines,
                                                                      "Charge: " + service->name, *chargeId,
                                                                      "billing.card_fee_charged")) {
        out.push_back(std::move(*journal));
      }
    }
    return out;
  });
}

CardRegistration CardService::registerWithCard(const RegistrationForm& form, const CardChoice& choice,
                                               const Actor& actor, const std::optional<std::string>& draftId) {
  checkChoice(choice);
  // One transaction covers both steps because issue() can still refuse, for a missing service or
  // price, after the patient has been registered.
  return db_.transaction([&] {
    RegisteredPatient patient = registry_.registerPatient(form, actor, {.draftId = draftId});
    CardRegistration out{{patient.event}, patient};
    // A familyId left in the form for another kind of card is dropped, so a personal card does not
    // join a family.
    const std::optional<std::string> familyId = choice.kind == "family_member" ? choice.familyId : std::nullopt;
    for (EventEnvelope& e : issue(patient.patientId, choice.kind, familyId, actor)) out.events.push_back(std::move(e));
    return out;
  });
}

std::vector<EventEnvelope> CardService::replace(const std::string& patientId, const Actor& actor) {
  const std::optional<CardState> current = cardOf(patientId);
  if (!current) {
    throw CardRefused(
        "This patient has no card to replace. Old patients registered before cards were charged keep their old card.");
  }
  // The family id is carried over, so the patient stays in the family. The new card is then the
  // latest, and cardOf() judges payment by it alone, even if the old card was paid.
  return db_.transaction([&] { return issue(patientId, "replacement", current->card.familyId, actor); });
}

}  // namespace morvanta::registry
