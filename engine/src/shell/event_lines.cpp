/*
 * Turns a logged event into a drill-down entry: a title and a detail joined from short parts, and
 * the time of record. entryOf takes the parts from the payload by key, so a member that is absent
 * or of the wrong kind drops its part and the rest still reads. The ids it finds go through
 * patient, user and account, which look the words up in the registry, control plane and ledger.
 * Their answers stay in the object for its lifetime, so a name changed later shows only through a
 * new EventLines. The three services are held as plain pointers and must outlive the object.
 */
#include "shell/event_lines.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "clock/clock.h"
#include "control_plane/control_plane.h"
#include "core/format.h"
#include "core/text.h"
#include "events/payload_readers.h"
#include "host/engine_host.h"
#include "ledger/ledger.h"
#include "registry/patient_registry.h"
#include "shell/shell_text.h"

namespace morvanta {

namespace {

// Where the generic rule below reads badly.
constexpr std::pair<std::string_view, std::string_view> kTypeWords[] = {
    {"cash.session_opened", "Cash session opened"},
    {"cash.session_closed", "Cash session closed"},
    {"idsr.case_notified", "IDSR case notified"},
    {"idsr.case_set_aside", "IDSR case set aside"},
    {"hmo.preauth_recorded", "Pre-authorisation recorded"},
    {"patient.updated", "Patient details changed"},
    {"receipt.provisional_backfilled", "Receipt numbered"},
};

std::string spaced(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

// Changes only an ASCII small letter at the front: "cash lodged" becomes "Cash lodged", while a
// digit, a capital or a multi-byte letter stays as it is.
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Only a text member: a name or number of another kind is not shown.
std::string stringAt(const Json& payload, const char* key) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int64_t> numberAt(const Json& payload, const char* key) {
  return payload::exactInteger(payload, key);
}

// The trim removes the space left over when one of the two names is empty. With all three texts
// empty the result is empty, which entryOf takes as "no patient known".
std::string nameAndNumber(const std::string& otherNames, const std::string& surname, const std::string& number) {
  std::string name = trimWhiteSpace(otherNames + " " + surname);
  if (name.empty()) return number;
  return number.empty() ? name : name + ", " + number;
}

// The sum the event moves: its amount, a till's float, or a charge's price
// times its quantity.
std::optional<std::string> amountOf(const Json& p) {
  // The first key found decides, so an event with both an amount and a price shows the amount
  // alone.
  if (const auto amount = numberAt(p, "amount_kobo")) return formatNaira(*amount);
  if (const auto total = numberAt(p, "total_kobo")) return formatNaira(*total);
  if (const auto floatKobo = numberAt(p, "float_kobo")) return "float " + formatNaira(*floatKobo);
  const auto price = numberAt(p, "price_kobo");
  const auto quantity = numberAt(p, "quantity");
  // The division tests the product against INT64_MAX before it is made, and a quantity above 1
  // rules out a zero divisor. A price of 50000 and a quantity of 3 show the multiplication with
  // 150000 kobo as its result; a quantity of 1, or a product above the limit, shows the price
  // alone.
  if (price && quantity && *quantity > 1 && *price <= INT64_MAX / *quantity) {
    return std::to_string(*quantity) + " × " + formatNaira(*price) + " = " + formatNaira(*price * *quantity);
  }
  if (price) return formatNaira(*price);
  return std::nullopt;
}

}  // namespace

std::string eventTypeInWords(std::string_view eventType) {
  // The table is matched on the whole type and comes before the rule, so an entry here overrides
  // whatever the rule would give.
  for (const auto& [type, words] : kTypeWords) {
    if (type == eventType) return std::string(words);
  }
  // The part after the last dot is the action. With an underscore it is taken to read by itself:
  // "x.item_sent" gives "Item sent". A single word gets the nearest area in front: "a.item.sent"
  // gives "Item sent" too, and the "a" is dropped.
  const std::size_t dot = eventType.rfind('.');
  if (dot == std::string_view::npos) return capitalised(spaced(eventType));
  const std::string_view action = eventType.substr(dot + 1);
  if (action.find('_') != std::string_view::npos) return capitalised(spaced(action));
  const std::string_view head = eventType.substr(0, dot);
  const std::size_t before = head.rfind('.');
  const std::string_view area = before == std::string_view::npos ? head : head.substr(before + 1);
  return capitalised(spaced(area) + " " + spaced(action));
}

EventLines::EventLines(PatientRegistry* patients, Ledger* ledger, ControlPlane* controlPlane, std::string deviceId)
    : patients_(patients), ledger_(ledger), controlPlane_(controlPlane), deviceId_(std::move(deviceId)) {}

std::string EventLines::patient(const std::string& patientId) {
  // An empty answer is kept as well, so a patient the registry does not hold is looked up once and
  // not again for each further event.
  if (auto it = patientNames_.find(patientId); it != patientNames_.end()) return it->second;
  std::string words;
  if (patients_) {
    if (const std::optional<Patient> row = patients_->row(patientId)) {
      words = nameAndNumber(row->otherNames, row->surname, row->hospitalNumber);
    }
  }
  return patientNames_.emplace(patientId, words).first->second;
}

std::string EventLines::user(const std::string& userId) {
  if (userId == "system") return "the system";
  // The names are read in one go at the first need. Without a control plane an empty map is
  // stored, which still counts as loaded, and ids are then shown as they stand.
  if (!users_) users_ = controlPlane_ ? controlPlane_->namesByUserId() : std::map<std::string, std::string>{};
  const auto it = users_->find(userId);
  return it == users_->end() ? userId : it->second;
}

std::string EventLines::account(const std::string& code) {
  if (!accounts_) {
    // The map is made before the ledger is tested, so a missing ledger leaves it empty but loaded,
    // and a code without a name is shown alone.
    accounts_.emplace();
    if (ledger_) {
      for (const Account& a : ledger_->accounts()) accounts_->emplace(a.code, a.name);
    }
  }
  const auto it = accounts_->find(code);
  return it == accounts_->end() ? code : code + " " + it->second;
}

DrillEntry EventLines::entryOf(const EventEnvelope& event) {
  const Json& p = event.payload();
  // A journal's lines, debits first as posted, and what it moves.
  std::vector<std::string> sides;
  std::int64_t debits = 0;
  if (const auto lines = p.find("lines"); lines != p.end() && lines->is_array()) {
    for (const Json& line : *lines) {
      if (!line.is_object()) continue;
      const std::string code = stringAt(line, "account_code");
      // A side that is absent or zero is left out, so a line with a debit of 0 and a credit of
      // 5000 gives only its "Cr" text.
      if (const auto debit = numberAt(line, "debit_kobo"); debit && *debit != 0) {
        sides.push_back("Dr " + account(code) + " " + formatNaira(*debit));
        // On overflow the builtin stores a wrapped sum, so the total is set to INT64_MAX instead;
        // a further positive debit overflows again and leaves it there.
        if (__builtin_add_overflow(debits, *debit, &debits)) debits = INT64_MAX;
      }
      if (const auto credit = numberAt(line, "credit_kobo"); credit && *credit != 0) {
        sides.push_back("Cr " + account(code) + " " + formatNaira(*credit));
      }
    }
  }

  std::vector<std::string> title{eventTypeInWords(event.eventType())};
  std::string patientId = stringAt(p, "patient_id");
  // The payload's own patient_id goes first; the aggregate's id stands in only when the event
  // belongs to a patient aggregate.
  if (patientId.empty() && event.aggregateType() == "patient") patientId = event.aggregateId();
  std::string whom = patientId.empty() ? std::string() : patient(patientId);
  // A registration names the patient itself, whether or not this device holds the row.
  if (whom.empty()) whom = nameAndNumber(stringAt(p, "other_names"), stringAt(p, "surname"), stringAt(p, "hospital_number"));
  if (!whom.empty()) title.push_back(whom);
  // The order of the keys is the order of the parts in the title, and an event that has several of
  // them shows them all.
  for (const char* key : {"receipt_number", "description", "memo", "bank"}) {
    std::string text = stringAt(p, key);
    if (!text.empty()) title.push_back(std::string_view(key) == "bank" ? "to " + text : text);
  }
  // A journal without an amount of its own shows the sum of its debits. Adding the credits would
  // count the money twice: a debit of 5000 against a credit of 5000 moves 5000.
  if (std::optional<std::string> amount = amountOf(p)) {
    title.push_back(*amount);
  } else if (!sides.empty()) {
    title.push_back(formatNaira(debits));
  }

  std::vector<std::string> detail;
  // A device other than this one is shown by the last six characters of its id, "station-12ab34"
  // as "12ab34"; an id of six or fewer is shown whole.
  const std::string& device = event.deviceId();
  std::string by = "By " + user(event.actorUserId());
  if (!event.actorRole().empty()) by += " (" + event.actorRole() + ")";
  by += " on " + (device == deviceId_ ? std::string("this device")
                                      : device.size() > 6 ? device.substr(device.size() - 6) : device);
  if (!event.serverTime()) by += " (not yet acknowledged upstream)";
  detail.push_back(std::move(by));
  if (!sides.empty()) detail.push_back(joinedWith(sides, " · "));
  detail.push_back(event.eventType() + " " + event.eventId());

  DrillEntry entry;
  entry.title = joinedWith(title, " · ");
  entry.detail = joinedWith(detail, "\n");
  try {
    entry.time = parseTime(event.timeOfRecord());
  } catch (const std::exception&) {
    // A time that cannot be read leaves the line without one.
  }
  return entry;
}

// Without a snapshot the own device id is empty, so an event with a device id is shown under that
// id and not as "this device". The result points into the host's services, so it should be used
// while they are still open.
EventLines eventLinesOf(EngineHost& host) {
  const EngineServices& s = host.services();
  const auto& snapshot = host.snapshot();
  return EventLines(s.registry.get(), s.ledger.get(), s.controlPlane.get(),
                    snapshot ? snapshot->deviceId.value_or("") : std::string());
}

}  // namespace morvanta
