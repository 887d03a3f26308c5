// A doctor prescribes on the stay's own visit, and the ward's drug chart shows
// the prescription with its due times: on the machine it was written on, and
// on the ward's machine once the doctor's events reach it.
#include <gtest/gtest.h>

#include "clinical/clinical_service.h"
#include "events/event_rows.h"
#include "visits/visit_service.h"
#include "ward_kit.h"

namespace morvanta::test {
namespace {

const Actor kWardDoctor{"U-DOC", "doctor"};

struct Station {
  explicit Station(const std::string& id) : d(id) {
    d.m.patient("P-1");
    d.m.fromPortal("staff.user_upserted", kWardDoctor.userId,
                   {{"user_id", kWardDoctor.userId}, {"name", "Dr Bello"}, {"email", "doc@example.org"},
                    {"status", "active"}, {"role_ids", Json::array()}, {"mdcn_number", "MDCN/12345"}});
  }
  // What this machine wrote itself, as a sync hands it on.
  std::vector<EventEnvelope> written() {
    Statement s = d.m.db->prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                                  " FROM events WHERE device_id = ? ORDER BY device_seq");
    s.bind(1, d.deviceId);
    std::vector<EventEnvelope> out;
    while (s.step()) out.push_back(EventStoreRows::currentFromStatement(s));
    return out;
  }
  std::vector<std::string> due(const std::string& admissionId) {
    std::vector<std::string> out;
    for (const ChartLine& line : d.wards.drugChart(admissionId)) {
      for (const DueDose& dose : line.due) out.push_back(line.prescription.drug + " " + formatTime(dose.at));
    }
    return out;
  }

  WardDevice d;
  VisitService visits{*d.m.db, *d.m.store, d.m.numbers, UlidGenerator(), [this] { return d.m.clock.correctedNow(); },
                      d.deviceId};
  ClinicalService clinical{*d.m.db, *d.m.store, visits, d.m.billing, d.m.controlPlane, UlidGenerator(),
                           [this] { return d.m.clock.correctedNow(); }, nullptr};
};

TEST(WardPrescribing, APrescriptionOnTheStaysVisitReachesTheDrugChartOnEveryMachine) {
  Station ward("DEV-WARD");
  Station doctor("DEV-DOC");
  ward.d.at("2024-05-01T09:00:00.000Z");
  ward.d.admit("P-1");
  const Admission stay = ward.d.admission("P-1");
  doctor.d.m.receive(ward.written());

  // The stay's visit is the inpatient one the admission opened, and it takes orders.
  const std::optional<Visit> visit = doctor.visits.visit(stay.visitId);
  ASSERT_TRUE(visit);
  EXPECT_EQ(visit->type, "admission");
  doctor.d.at("2024-05-01T09:30:00.000Z");
  doctor.clinical.raiseOrder(stay.visitId, kWardDoctor,
                             OrderRequest{"prescription", "routine",
                                          Json{{"drug", "Ceftriaxone 1 g"}, {"dose", "1 g"}, {"frequency", "bd"}}});

  // Twice a day at 08:00 and 20:00 on the ward's clock: the first dose is on
  // the chart as soon as it is prescribed, the next ahead always with it.
  EXPECT_EQ(doctor.due(stay.admissionId), std::vector<std::string>{"Ceftriaxone 1 g 2024-05-01T19:00:00.000Z"});
  const std::vector<std::string> expected = {"Ceftriaxone 1 g 2024-05-01T19:00:00.000Z",
                                             "Ceftriaxone 1 g 2024-05-02T07:00:00.000Z",
                                             "Ceftriaxone 1 g 2024-05-02T19:00:00.000Z"};
  doctor.d.at("2024-05-02T09:00:00.000Z");
  EXPECT_EQ(doctor.due(stay.admissionId), expected);

  ward.d.m.receive(doctor.written());
  ward.d.at("2024-05-02T09:30:00.000Z");
  EXPECT_EQ(ward.due(stay.admissionId), expected);
  const ChartLine line = ward.d.wards.drugChart(stay.admissionId).front();
  ward.d.wards.chartDose(stay.admissionId, kNurse, line.due.front().at, true, std::nullopt,
                         line.prescription.prescriptionId, std::nullopt);
  const ChartLine charted = ward.d.wards.drugChart(stay.admissionId).front();
  EXPECT_TRUE(charted.due.front().record);
  EXPECT_EQ(charted.gaps(), 1);  // the morning dose went by uncharted
}

}  // namespace
}  // namespace morvanta::test
