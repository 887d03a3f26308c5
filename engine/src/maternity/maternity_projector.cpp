#include "maternity/maternity_projector.h"

#include <optional>
#include <set>
#include <string_view>

#include "clock/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "maternity/maternity_rows.h"
#include "visits/local_day.h"

namespace morvanta::inline maternity {
namespace {

using payload::listText;
using payload::number;
using payload::text;
using payload::textOr;
using payload::timeOf;

std::string pregnancyOf(const EventEnvelope& e) { return payload::idOf(e, "pregnancy_id"); }

// Every event makes sure of its pregnancy first, naming the woman as it does.
std::string ensured(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = pregnancyOf(e);
  MaternityProjector::ensure(db, id, textOr(e.payload(), "patient_id", ""));
  return id;
}

// A day or a time that the records read back strictly: one that does not
// read refuses the event here rather than stop every later read of the
// pregnancy.
std::optional<std::string> readableDay(const Json& p, std::string_view key) {
  std::optional<std::string> v = text(p, key);
  if (v && !parseDay(*v)) throw FormatError(std::string(key) + " is not a day");
  return v;
}
std::string readableTimeOr(const Json& p, std::string_view key, std::string fallback) {
  std::optional<std::string> v = text(p, key);
  if (!v) return fallback;
  parseTime(*v);
  return *v;
}

// Only a JSON boolean says whether oedema was found.
std::optional<bool> oedemaOf(const Json& p) {
  if (payload::isTrue(p, "oedema")) return true;
  if (payload::isFalse(p, "oedema")) return false;
  return std::nullopt;
}

// The booking fills in its columns and leaves what later events derived.
void booked(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // Every record of hers counts from the due date: a booking without one is
  // refused rather than stored as a pregnancy no record can be made for.
  const std::optional<std::string> edd = readableDay(p, "edd");
  if (!edd) throw FormatError("a booking needs its edd");
  const std::string id = ensured(db, e);
  db.prepare(
        "UPDATE pregnancies SET patient_id = ?, visit_id = ?, lmp = ?, edd = ?, edd_source = ?, gravida = ?, "
        "para = ?, abortions = ?, living_children = ?, blood_group = ?, genotype = ?, hiv_status = ?, "
        "hbsag_status = ?, height_cm = ?, booking_risks = ?, risk_note = ?, charge_id = ?, booked_by = ?, "
        "booked_at = ? WHERE pregnancy_id = ?")
      .bindAll(textOr(p, "patient_id", ""), text(p, "visit_id"), text(p, "lmp"), *edd,
               textOr(p, "edd_source", "lmp"), number(p, "gravida").value_or(1), number(p, "para").value_or(0),
               number(p, "abortions").value_or(0), number(p, "living_children").value_or(0), text(p, "blood_group"),
               text(p, "genotype"), textOr(p, "hiv_status", "unknown"), textOr(p, "hbsag_status", "unknown"),
               number(p, "height_cm"), listText(p, "risks"), text(p, "risk_note"), text(p, "charge_id"),
               textOr(p, "booked_by", e.actorUserId()), timeOf(e), id)
      .run();
}

void antenatalRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = ensured(db, e);
  rows::upsert(db, AntenatalContact{textOr(p, "contact_id", e.eventId()), id, textOr(p, "patient_id", ""),
                                    text(p, "visit_id"), number(p, "gestation_weeks").value_or(0),
                                    number(p, "weight_g"), number(p, "systolic"), number(p, "diastolic"),
                                    number(p, "fundal_height_cm"), number(p, "fetal_heart_rate"),
                                    text(p, "presentation"), oedemaOf(p), text(p, "urine_protein"),
                                    text(p, "urine_glucose"), text(p, "haemoglobin"), text(p, "complaints"),
                                    listText(p, "risks"), text(p, "plan"), text(p, "next_contact_on"),
                                    textOr(p, "recorded_by", e.actorUserId()), timeOf(e)});
}

// The lines were worked out when the entry was recorded and are kept as
// they came; an entry derives nothing on the pregnancy.
void partographRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = ensured(db, e);
  rows::upsert(db, PartographEntry{textOr(p, "entry_id", e.eventId()), id, textOr(p, "patient_id", ""),
                                   text(p, "admission_id"), readableTimeOr(p, "at", timeOf(e)),
                                   number(p, "cervix_cm"), number(p, "descent_fifths"),
                                   number(p, "contractions_per_10"), number(p, "contraction_seconds"),
                                   number(p, "fetal_heart_rate"), text(p, "liquor"), number(p, "moulding"),
                                   number(p, "pulse"), number(p, "systolic"), number(p, "diastolic"),
                                   number(p, "temperature_tenths"), text(p, "oxytocin"), text(p, "drugs"),
                                   text(p, "active_since"), payload::isTrue(p, "alert_crossed"),
                                   payload::isTrue(p, "action_crossed"), textOr(p, "recorded_by", e.actorUserId())});
}

void delivered(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = ensured(db, e);
  rows::upsert(db, Delivery{textOr(p, "delivery_id", e.eventId()), id, textOr(p, "patient_id", ""),
                            text(p, "admission_id"), readableTimeOr(p, "delivered_at", timeOf(e)),
                            textOr(p, "mode", "svd"), listText(p, "babies"), text(p, "placenta"),
                            number(p, "blood_loss_ml").value_or(0), textOr(p, "perineum", "not_applicable"),
                            listText(p, "complications"), text(p, "complication_note"), text(p, "charge_id"),
                            listText(p, "attended_by"), textOr(p, "recorded_by", e.actorUserId()), e.eventId()});
  keepDeliveryBabies(db, textOr(p, "delivery_id", e.eventId()));
}

void postnatalRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = ensured(db, e);
  rows::upsert(db, PostnatalContact{textOr(p, "contact_id", e.eventId()), id, textOr(p, "patient_id", ""),
                                    text(p, "visit_id"), number(p, "days_after").value_or(0), number(p, "systolic"),
                                    number(p, "diastolic"), number(p, "temperature_tenths"), text(p, "uterus"),
                                    text(p, "lochia"), text(p, "perineum_or_wound"), text(p, "breastfeeding"),
                                    text(p, "family_planning"), number(p, "baby_weight_g"), text(p, "baby_notes"),
                                    text(p, "notes"), text(p, "next_contact_on"),
                                    textOr(p, "recorded_by", e.actorUserId()), timeOf(e)});
}

// Of two closings the first written stands whole, so that neither the order
// they arrive in nor which server time lands first decides the reason: the
// closing machine holds its own time until the server's lands, every other
// machine the server's. Its own re-application moves it to its new time.
void closed(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = ensured(db, e);
  db.prepare(
        "UPDATE pregnancies SET closed_at = ?2, close_reason = ?3, closed_event_id = ?4 "
        "WHERE pregnancy_id = ?1 AND (closed_event_id IS NULL OR closed_event_id >= ?4)")
      .bindAll(id, timeOf(e), text(e.payload(), "reason"), e.eventId())
      .run();
}

// The strings of a stored JSON list; other elements are left out.
void addRiskStrings(std::set<std::string>& into, std::string_view stored) {
  if (stored == "[]") return;
  const Json list = parseJson(stored);
  if (!list.is_array()) return;
  for (const Json& risk : list) {
    if (risk.is_string()) into.insert(risk.get<std::string>());
  }
}

struct Contact {
  std::string at;
  std::string id;
  std::optional<std::string> nextOn;
};

constexpr const char* kLatestAntenatal =
    "SELECT recorded_at, contact_id, next_contact_on FROM antenatal_contacts WHERE pregnancy_id = ? "
    "ORDER BY recorded_at DESC";
constexpr const char* kLatestPostnatal =
    "SELECT recorded_at, contact_id, next_contact_on FROM postnatal_contacts WHERE pregnancy_id = ? "
    "ORDER BY recorded_at DESC";

// The contact of the latest time, of the greatest id among those at it; the
// index gives the time order, and only the rows at that time are read.
std::optional<Contact> latestOf(EngineDatabase& db, const char* query, const std::string& pregnancyId) {
  Statement s = db.prepare(query);
  s.bind(1, pregnancyId);
  std::optional<Contact> out;
  while (s.step()) {
    if (out && s.textView(0) != out->at) break;
    if (!out || s.textView(1) > out->id) out = Contact{s.text(0), s.text(1), s.optText(2)};
  }
  return out;
}

constexpr EventHandler kMaternityHandlers[] = {
    {"maternity.pregnancy_booked", booked},
    {"maternity.antenatal_visit_recorded", antenatalRecorded},
    {"maternity.partograph_recorded", partographRecorded},
    {"maternity.delivered", delivered},
    {"maternity.postnatal_visit_recorded", postnatalRecorded},
    {"maternity.pregnancy_closed", closed},
};

}  // namespace

void MaternityProjector::reset(EngineDatabase& db) {
  putOff_.drop();
  deleteAllRows(db, {"pregnancies", "antenatal_contacts", "partograph_entries", "deliveries", "delivery_babies",
                     "postnatal_contacts"});
}

void MaternityProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const std::string& type = envelope.eventType();
  if (!type.starts_with("maternity.")) return;
  dispatchByType(kMaternityHandlers, db, envelope);
  // Every event of a pregnancy but a partograph point may change what the
  // pregnancy derives; a rebuild works it out once per pregnancy at the end.
  static const std::set<std::string, std::less<>> kDeriving = {
      "maternity.pregnancy_booked", "maternity.antenatal_visit_recorded", "maternity.delivered",
      "maternity.postnatal_visit_recorded", "maternity.pregnancy_closed"};
  if (!kDeriving.contains(type)) return;
  const std::string id = pregnancyOf(envelope);
  if (!putOff_.putOff(id)) refresh(db, id);
}

void MaternityProjector::replayBegins(EngineDatabase& /*db*/) { putOff_.begin(); }

void MaternityProjector::replayEnds(EngineDatabase& db) {
  putOff_.end([&](const std::string& id) { refresh(db, id); });
}

void MaternityProjector::ensure(EngineDatabase& db, const std::string& pregnancyId, const std::string& patientId) {
  db.prepare(
        "INSERT INTO pregnancies (pregnancy_id, patient_id, booked_at, status) VALUES (?, ?, '', 'open') "
        "ON CONFLICT (pregnancy_id) DO NOTHING")
      .bindAll(pregnancyId, patientId)
      .run();
}

void MaternityProjector::refresh(EngineDatabase& db, const std::string& pregnancyId) {
  bool isClosed = false;
  std::set<std::string> risks;
  {
    Statement row = db.prepare("SELECT closed_at IS NOT NULL, booking_risks FROM pregnancies WHERE pregnancy_id = ?");
    row.bind(1, pregnancyId);
    if (!row.step()) return;
    isClosed = row.int64(0) != 0;
    addRiskStrings(risks, row.textView(1));
  }
  {
    // Most contacts confirm no risk: only the others are read.
    Statement r = db.prepare("SELECT risks FROM antenatal_contacts WHERE pregnancy_id = ? AND risks <> '[]'");
    r.bind(1, pregnancyId);
    while (r.step()) addRiskStrings(risks, r.textView(0));
  }

  // The earliest delivery by (time, id). The orders are settled here rather
  // than by SQL: a sort the indexes do not give costs a temporary table.
  std::optional<std::string> deliveryId, deliveredAt;
  {
    Statement d = db.prepare("SELECT delivered_at, delivery_id FROM deliveries WHERE pregnancy_id = ?");
    d.bind(1, pregnancyId);
    while (d.step()) {
      if (!deliveredAt || laterStamp(*deliveredAt, *deliveryId, d.text(0), d.text(1))) {
        deliveredAt = d.text(0);
        deliveryId = d.text(1);
      }
    }
  }

  // The latest contact by (time, id), at equal times a postnatal one after
  // an antenatal one.
  std::optional<Contact> latest;
  std::optional<Contact> postnatal = latestOf(db, kLatestPostnatal, pregnancyId);
  if (std::optional<Contact> a = latestOf(db, kLatestAntenatal, pregnancyId)) latest = std::move(a);
  if (postnatal && (!latest || postnatal->at >= latest->at)) latest = postnatal;
  // Once she has delivered, an antenatal contact's next date is no longer
  // hers to keep: only a postnatal contact names the next one.
  std::optional<std::string> nextOn = latest ? latest->nextOn : std::nullopt;
  if (deliveryId) nextOn = postnatal ? postnatal->nextOn : std::nullopt;

  Json riskList = Json::array();
  for (const std::string& r : risks) riskList.push_back(r);
  const char* status = isClosed ? "closed" : deliveryId ? "delivered" : "open";
  db.prepare(
        "UPDATE pregnancies SET status = ?, delivery_id = ?, delivered_at = ?, last_contact_at = ?, "
        "next_contact_on = ?, risks = ? WHERE pregnancy_id = ?")
      .bindAll(status, deliveryId, deliveredAt, latest ? std::optional<std::string>(latest->at) : std::nullopt,
               nextOn, dumpJson(riskList), pregnancyId)
      .run();
}

}  // namespace morvanta::maternity
