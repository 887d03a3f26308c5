#include "maternity/maternity_rows.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace morvanta::inline maternity {

std::optional<Delivery> deliveryRow(Database& db, const std::string& deliveryId) {
  return rows::find<Delivery>(db, deliveryId);
}

std::vector<Delivery> deliveriesNewestFirst(Database& db) {
  Statement s = db.prepare(Delivery::table().select() + " ORDER BY delivered_at DESC, delivery_id DESC");
  return rows::readAll<Delivery>(s);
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
    rows::insert(db, DeliveryBaby{deliveryId, position++, std::move(id), textAt(b, "sex").value_or(""),
                                  wholeNumberAt(b, "weight_g").value_or(0), textAt(b, "outcome").value_or("live")});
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
  // found on its key within the join in the registry's index that holds the
  // names (SQLite would take the key's own index and read the wide row).
  static const std::string kSql = [] {
    // The delivery's columns named by its table: the patients have a
    // `patient_id` too.
    return "SELECT " + Delivery::table().columnList("d") +
           ", b.position, b.baby_patient_id, b.sex, b.weight_g, b.outcome, "
           "m.rowid, m.surname, m.other_names, k.rowid, k.surname, k.other_names "
           "FROM deliveries AS d JOIN delivery_babies AS b ON b.delivery_id = d.delivery_id "
           "LEFT JOIN patients AS m INDEXED BY ix_patients_listed "
           "ON m.patient_id = d.patient_id AND m.registered_at <> '' "
           "LEFT JOIN patients AS k INDEXED BY ix_patients_listed "
           "ON k.patient_id = b.baby_patient_id AND k.registered_at <> '' "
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
  const int baby = static_cast<int>(Delivery::table().size());  // the columns after the delivery's
  BabyRow b;
  while (s.step()) {
    Delivery::table().readInto(b.delivery, s);
    b.position = s.int64(baby);
    b.babyPatientId = s.optText(baby + 1);
    b.sex = s.text(baby + 2);
    b.weightGrams = s.int64(baby + 3);
    b.outcome = s.text(baby + 4);
    nameInto(baby + 5, b.motherName);
    nameInto(baby + 8, b.babyName);
    each(b);
  }
}

std::optional<BabyOfDelivery> newestRowOfBaby(Database& db, const std::string& babyPatientId) {
  Statement s = db.prepare(
      "SELECT d.delivery_id, b.outcome FROM deliveries AS d JOIN delivery_babies AS b ON b.delivery_id = d.delivery_id "
      "WHERE b.baby_patient_id = ? ORDER BY d.delivered_at DESC, d.delivery_id DESC, b.position LIMIT 1");
  s.bind(1, babyPatientId);
  if (!s.step()) return std::nullopt;
  return BabyOfDelivery{s.text(0), s.text(1)};
}

std::vector<BabyRow> babiesNewestFirst(Database& db) {
  std::vector<BabyRow> out;
  out.reserve(babyRowCount(db));
  forEachBabyNewestFirst(db, [&out](BabyRow& b) { out.push_back(std::move(b)); });
  return out;
}

std::optional<Pregnancy> latestOpenPregnancy(Database& db, const std::string& patientId) {
  Statement s = db.prepare(Pregnancy::table().select() +
                           " WHERE patient_id = ? AND status = 'open' AND booked_at <> '' "
                           "ORDER BY booked_at DESC, pregnancy_id DESC LIMIT 1");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  return Pregnancy::table().read(s);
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
