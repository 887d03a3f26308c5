#include "maternity/maternity_rows.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "db/row_fields.h"

namespace morvanta::inline maternity {
namespace {

std::optional<bool> optFlag(const Statement& s, int i) {
  if (s.isNull(i)) return std::nullopt;
  return s.int64(i) != 0;
}

}  // namespace

Pregnancy Pregnancy::read(const Statement& s, int i) {
  Pregnancy p;
  readInto(p, s, i);
  return p;
}

void Pregnancy::readInto(Pregnancy& p, const Statement& s, int i) {
  readFields(s, i, p.pregnancyId, p.patientId, p.visitId, p.lmp, p.edd, p.eddSource, p.gravida, p.para, p.abortions,
             p.livingChildren, p.bloodGroup, p.genotype, p.hivStatus, p.hbsagStatus, p.heightCm, p.bookingRisks,
             p.risks, p.riskNote, p.chargeId, p.bookedBy, p.bookedAt, p.status, p.deliveryId, p.deliveredAt,
             p.lastContactAt, p.nextContactOn, p.closedAt, p.closeReason, p.closedEventId);
}

AntenatalContact AntenatalContact::read(const Statement& s, int i) {
  return AntenatalContact{s.text(i),          s.text(i + 1),     s.text(i + 2),      s.optText(i + 3),
                          s.int64(i + 4),     s.optInt64(i + 5), s.optInt64(i + 6),  s.optInt64(i + 7),
                          s.optInt64(i + 8),  s.optInt64(i + 9), s.optText(i + 10),  optFlag(s, i + 11),
                          s.optText(i + 12),  s.optText(i + 13), s.optText(i + 14),  s.optText(i + 15),
                          s.text(i + 16),     s.optText(i + 17), s.optText(i + 18),  s.text(i + 19),
                          s.text(i + 20)};
}

PartographEntry PartographEntry::read(const Statement& s, int i) {
  return PartographEntry{s.text(i),          s.text(i + 1),      s.text(i + 2),       s.optText(i + 3),
                         s.text(i + 4),      s.optInt64(i + 5),  s.optInt64(i + 6),   s.optInt64(i + 7),
                         s.optInt64(i + 8),  s.optInt64(i + 9),  s.optText(i + 10),   s.optInt64(i + 11),
                         s.optInt64(i + 12), s.optInt64(i + 13), s.optInt64(i + 14),  s.optInt64(i + 15),
                         s.optText(i + 16),  s.optText(i + 17),  s.optText(i + 18),   s.int64(i + 19) != 0,
                         s.int64(i + 20) != 0, s.text(i + 21)};
}

Delivery Delivery::read(const Statement& s, int i) {
  return Delivery{s.text(i),          s.text(i + 1),      s.text(i + 2),  s.optText(i + 3),  s.text(i + 4),
                  s.text(i + 5),      s.text(i + 6),      s.optText(i + 7), s.int64(i + 8),  s.text(i + 9),
                  s.text(i + 10),     s.optText(i + 11),  s.optText(i + 12), s.text(i + 13), s.text(i + 14),
                  s.text(i + 15)};
}

PostnatalContact PostnatalContact::read(const Statement& s, int i) {
  return PostnatalContact{s.text(i),          s.text(i + 1),      s.text(i + 2),      s.optText(i + 3),
                          s.int64(i + 4),     s.optInt64(i + 5),  s.optInt64(i + 6),  s.optInt64(i + 7),
                          s.optText(i + 8),   s.optText(i + 9),   s.optText(i + 10),  s.optText(i + 11),
                          s.optText(i + 12),  s.optInt64(i + 13), s.optText(i + 14),  s.optText(i + 15),
                          s.optText(i + 16),  s.text(i + 17),     s.text(i + 18)};
}

std::optional<Delivery> deliveryRow(Database& db, const std::string& deliveryId) {
  Statement s = db.prepare(std::string("SELECT ") + Delivery::kColumns + " FROM deliveries WHERE delivery_id = ?");
  s.bind(1, deliveryId);
  if (!s.step()) return std::nullopt;
  return Delivery::read(s);
}

std::vector<Delivery> deliveriesNewestFirst(Database& db) {
  Statement s = db.prepare(std::string("SELECT ") + Delivery::kColumns +
                           " FROM deliveries ORDER BY delivered_at DESC, delivery_id DESC");
  std::vector<Delivery> out;
  while (s.step()) out.push_back(Delivery::read(s));
  return out;
}

void keepDeliveryBabies(Database& db, const std::string& deliveryId) {
  db.prepare("DELETE FROM delivery_babies WHERE delivery_id = ?").bind(1, deliveryId).run();
  const std::optional<Delivery> d = deliveryRow(db, deliveryId);
  if (!d) return;
  Json list;
  try {
    list = parseJson(d->babies);
  } catch (const std::exception&) {
    return;
  }
  if (!list.is_array()) return;
  std::int64_t position = 0;
  for (const Json& b : list) {
    if (!b.is_object()) continue;
    std::optional<std::string> id = textAt(b, "baby_patient_id");
    if (id && id->empty()) id.reset();
    // Other devices wrote the weight: a number past 64 bits reads as none.
    db.prepare(
          "INSERT INTO delivery_babies (delivery_id, position, baby_patient_id, sex, weight_g, outcome) "
          "VALUES (?, ?, ?, ?, ?, ?)")
        .bindAll(deliveryId, position++, id, textAt(b, "sex").value_or(""), wholeNumberAt(b, "weight_g").value_or(0),
                 textAt(b, "outcome").value_or("live"))
        .run();
  }
}

std::size_t babyRowCount(Database& db) {
  Statement s = db.prepare("SELECT count(*) FROM delivery_babies");
  return s.step() ? static_cast<std::size_t>(s.int64(0)) : 0;
}

void forEachBabyNewestFirst(Database& db, const std::function<void(BabyRow&)>& each) {
  // The deliveries walked in the list's order by their index, each one's
  // babies found on its key in position order: no sorter copies the rows
  // with their `babies` text. The names come with the row, each patient
  // found on its key within the join.
  static const std::string kSql = [] {
    // The delivery's columns named by its table: the patients have a
    // `patient_id` too.
    std::string out = "SELECT d.";
    for (const char* c = Delivery::kColumns; *c != '\0'; ++c) {
      out += *c;
      if (*c == ' ') out += "d.";
    }
    return out +
           ", b.position, b.baby_patient_id, b.sex, b.weight_g, b.outcome, "
           "m.rowid, m.surname, m.other_names, k.rowid, k.surname, k.other_names "
           "FROM deliveries AS d JOIN delivery_babies AS b ON b.delivery_id = d.delivery_id "
           "LEFT JOIN patients AS m ON m.patient_id = d.patient_id AND m.registered_at <> '' "
           "LEFT JOIN patients AS k ON k.patient_id = b.baby_patient_id AND k.registered_at <> '' "
           "ORDER BY d.delivered_at DESC, d.delivery_id DESC";
  }();
  Statement s = db.prepare(kSql);
  const auto nameInto = [&s](int at, std::optional<std::string>& name) {
    if (s.isNull(at)) {
      name.reset();
      return;
    }
    const std::string_view surname = s.textView(at + 1);
    const std::string_view others = s.textView(at + 2);
    std::string& n = name.emplace();
    n.reserve(surname.size() + 2 + others.size());
    n.append(surname).append(", ").append(others);
  };
  BabyRow b;
  while (s.step()) {
    b.delivery = Delivery::read(s);
    b.position = s.int64(16);
    b.babyPatientId = s.optText(17);
    b.sex = s.text(18);
    b.weightGrams = s.int64(19);
    b.outcome = s.text(20);
    nameInto(21, b.motherName);
    nameInto(24, b.babyName);
    each(b);
  }
}

std::vector<BabyRow> babiesNewestFirst(Database& db) {
  std::vector<BabyRow> out;
  out.reserve(babyRowCount(db));
  forEachBabyNewestFirst(db, [&out](BabyRow& b) { out.push_back(std::move(b)); });
  return out;
}

std::optional<Pregnancy> latestOpenPregnancy(Database& db, const std::string& patientId) {
  Statement s = db.prepare(std::string("SELECT ") + Pregnancy::kColumns +
                           " FROM pregnancies WHERE patient_id = ? AND status = 'open' AND booked_at <> '' "
                           "ORDER BY booked_at DESC, pregnancy_id DESC LIMIT 1");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  return Pregnancy::read(s);
}

std::vector<std::string> patientsWithOpenPregnancy(Database& db) {
  std::vector<std::string> out;
  for (OpenPregnancy& p : latestOpenPregnancies(db)) out.push_back(std::move(p.patientId));
  return out;
}

std::vector<OpenPregnancy> latestOpenPregnancies(Database& db) {
  // The latest of each woman's chosen here, so that no plan decides it.
  std::map<std::string, OpenPregnancy, std::less<>> latest;
  Statement s = db.prepare(
      "SELECT patient_id, pregnancy_id, booked_at FROM pregnancies "
      "WHERE status = 'open' AND booked_at <> '' AND patient_id <> ''");
  while (s.step()) {
    const std::string_view patient = s.textView(0), pregnancy = s.textView(1), booked = s.textView(2);
    auto at = latest.find(patient);
    if (at == latest.end()) {
      at = latest.emplace(std::string(patient), OpenPregnancy{std::string(patient), {}, {}}).first;
    } else if (std::pair(booked, pregnancy) <
               std::pair<std::string_view, std::string_view>(at->second.bookedAt, at->second.pregnancyId)) {
      continue;  // the newest booking, at equal times the greater id
    }
    at->second.pregnancyId.assign(pregnancy);
    at->second.bookedAt.assign(booked);
  }
  std::vector<OpenPregnancy> out;
  out.reserve(latest.size());
  for (auto& [patient, p] : latest) out.push_back(std::move(p));
  return out;
}

}  // namespace morvanta::maternity
