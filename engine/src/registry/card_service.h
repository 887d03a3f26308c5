#pragma once

// Hospital cards: issuing them with their fees, replacing them, families,
// and whether a patient's card is paid.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "ledger/ledger.h"
#include "registry/card_rows.h"
#include "registry/patient_registry.h"

namespace morvanta::inline registry {

class CardRefused : public Refused {
 public:
  explicit CardRefused(const std::string& message) : Refused(message) {}
};

// A patient's latest card.
struct CardState {
  PatientCard card;
  bool paid = false;
  std::int64_t priceKobo = 0;        // of its fee charge; 0 without one here
  std::vector<std::string> members;  // of its family, head first
};

struct CardFamily {
  std::string familyId;
  std::string head;
  std::int64_t max = 6;  // members besides the head
  std::vector<std::string> members;  // head first, each once
};

// The card chosen at registration: "personal", "family" or "family_member".
struct CardChoice {
  std::string kind;
  std::optional<std::string> familyId{};  // the family joined
};

struct CardRegistration {
  std::vector<EventEnvelope> events;  // the registration first
  RegisteredPatient patient;
};

class CardService {
 public:
  using TimeFunction = std::function<Instant()>;

  // Without a ledger no journal is posted. The offset dates every price
  // lookup and is never changed afterwards.
  CardService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, PatientRegistry& registry,
              UlidGenerator ids, Ledger* ledger, TimeFunction correctedNow, int utcOffsetMinutes = 60);
  // For reads alone, on a connection that only reads (a screen's background
  // read), over a registry of the same: every write raises StateError.
  CardService(EngineDatabase& db, ControlPlane& controlPlane, PatientRegistry& registry, TimeFunction correctedNow,
              int utcOffsetMinutes);

  std::optional<CardFee> fees();
  bool required();
  // "personal", "family" and "replacement", each none without a service or
  // a price; empty without a fee catalogue.
  std::map<std::string, std::optional<std::int64_t>> prices();
  std::optional<CardState> cardOf(const std::string& patientId);
  std::optional<CardFamily> family(const std::string& familyId);
  std::optional<std::string> familyOfHead(const std::string& patientId);
  // Those of the patients whose latest card is unpaid, read for the whole
  // set at once.
  std::set<std::string> unpaidAmong(const std::vector<std::string>& patientIds);

  // The choice is checked first; the registration and the card then commit
  // together or not at all.
  CardRegistration registerWithCard(const RegistrationForm& form, const CardChoice& choice, const Actor& actor,
                                    const std::optional<std::string>& draftId = std::nullopt);
  std::vector<EventEnvelope> replace(const std::string& patientId, const Actor& actor);

 private:
  void checkChoice(const CardChoice& choice);
  // Inside the caller's transaction.
  std::vector<EventEnvelope> issue(const std::string& patientId, const std::string& kind,
                                   const std::optional<std::string>& familyId, const Actor& actor);
  std::optional<std::string> selfPaySchedule();
  std::optional<std::int64_t> priceOf(const std::string& serviceId, const std::optional<std::string>& scheduleId);
  // Paid, for each of the cards: no fee, a fee of 0 here, or a payment on a
  // receipt that was never reversed.
  std::set<std::string> paidOf(const std::vector<PatientCard>& cards, const std::map<std::string, std::int64_t>& prices);

  EngineDatabase& db_;
  // The writer; none in a copy for reads alone.
  EventStore& events() { return writerOrRaise(events_); }
  EventStore* events_;
  ControlPlane& controlPlane_;
  PatientRegistry& registry_;
  UlidGenerator ids_;
  Ledger* ledger_;
  TimeFunction now_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::registry
