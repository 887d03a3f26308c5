// The death register: ward deaths and medical certificates merged into one
// line per patient, latest death first; certifying a death, refused in order.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "register_service_kit.h"

namespace morvanta {
namespace {

using test::RegisterDevice;
using test::registerRefusal;

const Actor kDoctor{"U-DOC", "doctor"};
// The least a certificate needs: a line "a", the immediate cause, with a well-formed code and
// words.
const std::vector<CauseLine> kSepsis = {{"a", "A41.9", "Sepsis", "2 days"}};

// A certificate without a number prints "?" and no certificate prints "-", so the two cases stay
// apart in the expected lines.
std::string deathLine(const DeathEntry& e) {
  return e.patientId + " " + e.diedAt + " " + e.place + " adm " + (e.admission ? e.admission->admissionId : "-") +
         " mccd " + (e.certificate ? e.certificate->mccdNumber.value_or("?") : "-") + " | " + e.patientName + " " +
         e.hospitalNumber.value_or("-") + " " + (e.sex.empty() ? "-" : e.sex);
}

std::vector<std::string> deathLines(RegisterService& registers) {
  std::vector<std::string> out;
  for (const DeathEntry& e : registers.deaths()) out.push_back(deathLine(e));
  return out;
}

// Fixes the arguments that do not matter for merging. "not_applicable" is accepted for a woman as
// well as a man, so any patient can be used. The returned event can be handed to another device's
// receive.
EventEnvelope certify(RegisterDevice& d, const std::string& patientId, const std::string& diedAt,
                      const std::string& place, const std::string& mccd,
                      const std::optional<std::string>& admissionId = std::nullopt) {
  return d.registers.certifyDeath(patientId, kDoctor, admissionId, kSepsis, parseTime(diedAt), "natural", place,
                                  "not_applicable", mccd);
}

// Lines merge by patient, and a certificate also reaches the line of the admission it names. The
// expected lines below show which source wins for the time, the place, the admission and the
// certificate number.
TEST(RegisterDeaths, OneLinePerPatientLatestDeathFirst) {
  RegisterDevice d;
  for (const char* id : {"P-W", "P-WC", "P-C", "P-2W", "P-X", "P-Y"}) d.patient(id);
  d.patient("P-M", true, "male", "Bello");
  // Ward deaths; a discharge home is no death.
  d.diedOnWard("AD-W", "P-W", "2026-01-05T09:00:00.000Z");
  d.diedOnWard("AD-WC", "P-WC", "2026-01-06T09:00:00.000Z");
  // The later of two ward deaths is recorded first, so the line must choose by time of death and
  // not by what was written last.
  d.diedOnWard("AD-2W-LATE", "P-2W", "2026-01-08T09:00:00.000Z");
  d.diedOnWard("AD-2W-EARLY", "P-2W", "2026-01-03T09:00:00.000Z");
  d.diedOnWard("AD-X", "P-X", "2026-01-02T09:00:00.000Z");
  d.record("admission.discharged", "admission", "AD-HOME",
           {{"admission_id", "AD-HOME"}, {"patient_id", "P-M"}, {"outcome", "home"},
            {"discharged_at", "2026-01-09T09:00:00.000Z"}});
  // Certificates: for the ward death through the patient alone, twice for a
  // patient who died elsewhere, and one naming another patient's admission.
  d.at("2026-01-14T10:00:00.000Z");
  // No admission is named, yet the line keeps AD-WC and takes the certificate's 08:30 and
  // labour_ward in place of the ward's 09:00.
  certify(d, "P-WC", "2026-01-06T08:30:00.000Z", "labour_ward", "WC-1");
  certify(d, "P-C", "2026-01-07T22:00:00.000Z", "dead_on_arrival", "C-1");
  // AD-X belongs to P-X, so Y-1 shows twice: on P-X's line, whose ward death of 2 January moves to
  // the certificate's 1 January, and on P-Y's own line, which has no admission.
  certify(d, "P-Y", "2026-01-01T09:00:00.000Z", "other", "Y-1", "AD-X");
  // A second certificate made on a device that had not heard of the first,
  // and one from a device where the patient is registered.
  RegisterDevice b("DEV-B");
  // certifyDeath refuses a patient its device does not know, so P-C is registered here too. Device
  // d would refuse a second certificate for P-C itself; it can only arrive from elsewhere.
  b.patient("P-C");
  // An hour after the first certificate, so C-2 is the one shown. The time and place still come
  // from the first: 22:00 and dead_on_arrival from C-1, not 21:00 and emergency.
  b.at("2026-01-14T11:00:00.000Z");
  d.m.receive({certify(b, "P-C", "2026-01-07T21:00:00.000Z", "emergency", "C-2")});
  b.patient("P-GONE", true, "male");
  d.m.receive({certify(b, "P-GONE", "2026-01-04T12:00:00.000Z", "other", "G-1")});

  EXPECT_EQ(deathLines(d.registers),
            (std::vector<std::string>{
                "P-2W 2026-01-08T09:00:00.000Z ward adm AD-2W-LATE mccd - | Okafor, Ada MVH/P-2W female",
                "P-C 2026-01-07T22:00:00.000Z dead_on_arrival adm - mccd C-2 | Okafor, Ada MVH/P-C female",
                "P-WC 2026-01-06T08:30:00.000Z labour_ward adm AD-WC mccd WC-1 | Okafor, Ada MVH/P-WC female",
                "P-W 2026-01-05T09:00:00.000Z ward adm AD-W mccd - | Okafor, Ada MVH/P-W female",
                "P-GONE 2026-01-04T12:00:00.000Z other adm - mccd G-1 | A patient not yet on this machine - -",
                "P-X 2026-01-01T09:00:00.000Z other adm AD-X mccd Y-1 | Okafor, Ada MVH/P-X female",
                "P-Y 2026-01-01T09:00:00.000Z other adm - mccd Y-1 | Okafor, Ada MVH/P-Y female",
            }));
}

TEST(RegisterDeaths, AWardDeathTakesTheTimeAndPlaceOfItsLaterCertificate) {
  RegisterDevice d;
  d.patient("P-W");
  d.patient("P-W2");
  d.diedOnWard("AD-W", "P-W", "2026-01-05T09:00:00.000Z");
  d.diedOnWard("AD-OTHER", "P-W2", "2026-01-04T09:00:00.000Z");
  // Before any certificate the line takes its time from the discharge and its place is "ward".
  EXPECT_EQ(deathLine(d.registers.deaths().front()),
            "P-W 2026-01-05T09:00:00.000Z ward adm AD-W mccd - | Okafor, Ada MVH/P-W female");
  // Certified for another admission still certifies the patient's line.
  certify(d, "P-W", "2026-01-05T08:45:00.000Z", "emergency", "W-1", "AD-OTHER");
  // The line keeps its own AD-W although the certificate names AD-OTHER: the patient id is enough
  // to join them.
  EXPECT_EQ(deathLine(d.registers.deaths().front()),
            "P-W 2026-01-05T08:45:00.000Z emergency adm AD-W mccd W-1 | Okafor, Ada MVH/P-W female");
}

// Two devices certify one death at the same certified time, and a patient
// has two ward deaths; whichever order the events arrive in, every device
// shows the same certificate and the later admission.
TEST(RegisterDeaths, EqualCertifiedTimesAndTwoWardDeathsListTheSameEverywhere) {
  RegisterDevice b("DEV-B");
  RegisterDevice e("DEV-E");
  b.patient("P-1");
  e.patient("P-1");
  // The two certificates give different times and places of death, so the final line reveals which
  // of them supplied each part.
  const EventEnvelope fromB = certify(b, "P-1", "2026-01-10T08:00:00.000Z", "ward", "B-1");
  const EventEnvelope fromE = certify(e, "P-1", "2026-01-10T08:30:00.000Z", "emergency", "E-1");
  const std::string later = fromB.aggregateId() > fromE.aggregateId() ? "B-1" : "E-1";
  // The two ward deaths of P-2 come from different devices, so a receiver can learn of the later
  // one first. P-2 is registered nowhere, which does not keep the line off the register.
  const EventEnvelope earlyDeath = b.diedOnWard("AD-1", "P-2", "2026-01-03T09:00:00.000Z");
  const EventEnvelope lateDeath = e.diedOnWard("AD-2", "P-2", "2026-01-08T09:00:00.000Z");
  for (const bool bFirst : {true, false}) {
    RegisterDevice c("DEV-C");
    // One at a time, so that each lands in the order given.
    for (const EventEnvelope& x : bFirst ? std::vector<EventEnvelope>{fromB, earlyDeath, fromE, lateDeath}
                                         : std::vector<EventEnvelope>{lateDeath, fromE, earlyDeath, fromB}) {
      // Each event is applied before the next arrives, so the merge cannot lean on a batch being
      // sorted.
      c.m.receive({x});
    }
    // The ids decide only when the certified times are equal, so the test stops here if they are
    // not.
    ASSERT_EQ(c.m.scalar("SELECT COUNT(DISTINCT certified_at) FROM death_certificates"), 1);
    const std::vector<DeathEntry> lines = c.registers.deaths();
    ASSERT_EQ(lines.size(), 2U);
    // P-1 died on the 10th and P-2 on the 8th, so P-1 comes first. Number and time of death come
    // from opposite certificates: if B-1 has the greater id it is the one shown, while the time is
    // E-1's 08:30.
    EXPECT_EQ(lines[0].certificate->mccdNumber, later) << bFirst;
    // The first-certified of two at one time gives the time of death.
    EXPECT_EQ(lines[0].diedAt, later == "B-1" ? "2026-01-10T08:30:00.000Z" : "2026-01-10T08:00:00.000Z");
    EXPECT_EQ(lines[1].admission->admissionId, "AD-2") << bFirst;
  }
}

// The checks run as staff, permission, patient, place, manner, pregnancy answer, its fit with the
// sex, time of death, line Ia, the causes, then the admission. The refused rows before the last
// carry the unknown AD-NONE, so an earlier message proves its check ran before the admission was
// looked up.
TEST(RegisterCertifyDeath, RefusalsComeInOrderAndNoneWrites) {
  RegisterDevice d;  // the clock reads 2026-01-14T10:00:00Z
  d.patient("P-F");
  d.patient("P-M", true, "male");
  d.patient("P-F2");
  d.diedOnWard("AD-1", "P-F", "2026-01-13T09:00:00.000Z");
  const std::string now = "2026-01-14T10:00:00.000Z";
  struct Case {
    Actor actor;
    std::string patient;
    std::string place;
    std::string manner;
    std::string pregnancy;
    std::string diedAt;
    std::vector<CauseLine> causes;
    std::optional<std::string> admission;
    std::string refusal;
  };
  // The text registerRefusal gives when the call goes through, so accepted and refused rows share
  // one comparison.
  const std::string accepted = "(no refusal)";
  const Actor clerk{"U-CLERK", "clerk"};
  const std::string badCause =
      "Code each cause in ICD-10, such as J18.9, with its words. [causes: An ICD-10 code and words.]";
  // One valid line "a" with fixed words, so that only the code can cause the refusal.
  const auto code = [](const std::string& c) { return std::vector<CauseLine>{{"a", c, "Words", std::nullopt}}; };
  // A code is a letter and two digits, then optionally a point with one to four characters: J1,
  // J18. and J18.12345 fail, A09 and B20.1234 pass. " j18.9 " gets as far as the admission check,
  // so it is trimmed and its case ignored. A death 6 minutes ahead of the clock is refused, one 4
  // minutes ahead accepted. P-F2 is accepted with P-F's AD-1: the admission has to be known, not
  // the patient's own.
  const std::vector<Case> cases = {
      {{"U-GONE", "x"}, "P-NONE", "x", "x", "x", now, {}, "AD-NONE",
       "That member of staff is not on this machine yet. Sync, then try again."},
      {clerk, "P-NONE", "x", "x", "x", now, {}, "AD-NONE",
       "Sade Musa cannot certify deaths (registers.death.certify)."},
      {kDoctor, "P-NONE", "x", "x", "x", now, {}, "AD-NONE",
       "That patient is not on this machine yet. Sync, then try again."},
      {kDoctor, "P-F", "home", "x", "x", now, {}, "AD-NONE", "Say where the patient died. [place: Choose one.]"},
      {kDoctor, "P-F", "ward", "sudden", "x", now, {}, "AD-NONE", "Choose the manner of death. [manner: Choose one.]"},
      {kDoctor, "P-F", "ward", "natural", "yes", now, {}, "AD-NONE",
       "Say whether a woman was pregnant. [pregnancy: Choose one.]"},
      {kDoctor, "P-M", "ward", "natural", "no", now, {}, "AD-NONE",
       "Pregnancy applies only to a woman. [pregnancy: Not applicable.]"},
      {kDoctor, "P-M", "ward", "natural", "not_applicable", "2026-01-14T10:06:00.000Z", {}, "AD-NONE",
       "The time of death cannot be in the future. [died_at: Now or earlier.]"},
      {kDoctor, "P-F", "ward", "natural", "pregnant", now, {{"b", "A41.9", "Sepsis", std::nullopt}}, "AD-NONE",
       "Give the immediate cause, line Ia. [causes: Line Ia is required.]"},
      {kDoctor, "P-F", "ward", "natural", "no", now, code("J1"), "AD-NONE", badCause},
      {kDoctor, "P-F", "ward", "natural", "no", now, code("J18.12345"), "AD-NONE", badCause},
      {kDoctor, "P-F", "ward", "natural", "no", now, code("18.9"), "AD-NONE", badCause},
      {kDoctor, "P-F", "ward", "natural", "no", now, code("J18."), "AD-NONE", badCause},
      {kDoctor, "P-F", "ward", "natural", "no", now, code("J18-9"), "AD-NONE", badCause},
      {kDoctor, "P-F", "ward", "natural", "no", now, {{"a", "A09", "Gastroenteritis", std::nullopt},
                                                      {"e", "A09", "Gastroenteritis", std::nullopt}},
       "AD-NONE", badCause},
      {kDoctor, "P-F", "ward", "natural", "no", now, {{"a", "A09", " \t", std::nullopt}}, "AD-NONE", badCause},
      {kDoctor, "P-F", "ward", "natural", "no", now, code(" j18.9 "), "AD-NONE",
       "That admission is not on this machine."},
      // Accepted: a man's "not_applicable", four minutes ahead, the codes below.
      {kDoctor, "P-M", "ward", "natural", "not_applicable", "2026-01-14T10:04:00.000Z", code(" j18.9 "), std::nullopt,
       accepted},
      {kDoctor, "P-F", "other", "pending_investigation", "within_42_days", now, code("A09"), "AD-1", accepted},
      {kDoctor, "P-F2", "ward", "natural", "no", now, code("B20.1234"), "AD-1", accepted},
      // One death, one certificate, whatever the second says.
      {kDoctor, "P-F", "ward", "natural", "no", now, code("A09"), "AD-1", "This patient's death is already certified."},
  };
  // The rows share one device and their order matters: the last is refused only because P-F was
  // certified two rows earlier. Counting after each row pins a stray write to the row that made
  // it.
  std::int64_t written = 0;
  for (const Case& c : cases) {
    const std::string refusal = registerRefusal([&] {
      d.registers.certifyDeath(c.patient, c.actor, c.admission, c.causes, parseTime(c.diedAt), c.manner, c.place,
                               c.pregnancy, std::nullopt);
    });
    EXPECT_EQ(refusal, c.refusal) << c.patient << " " << c.place << " " << c.manner << " " << c.pregnancy;
    if (c.refusal == accepted) ++written;
    EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'register.death_certified'"), written);
  }
}

TEST(RegisterCertifyDeath, TheCauseLinesAreStoredTrimmedInTheOrderGiven) {
  RegisterDevice d;
  d.patient("P-F");
  // The lines are neither sorted nor merged: "ii" may come before "a", and both "b" lines stay.
  // Terms are trimmed and then cut to 200 characters, intervals to 40, and a blank interval
  // becomes null.
  const std::vector<CauseLine> causes = {
      {"ii", "e11.9", "Diabetes", std::nullopt},
      {"a", " j18.9 ", " " + std::string(250, 't') + " ", "  "},
      {"b", "A41.9", "Sepsis", " " + std::string(45, 'i')},
      {"b", "A41.9", "Sepsis again", "3 days"},
  };
  const EventEnvelope e = d.registers.certifyDeath("P-F", kDoctor, std::nullopt, causes,
                                                   parseTime("2026-01-14T09:30:00.123Z"), "natural", "ward",
                                                   "not_applicable", "   ");
  EXPECT_EQ(e.eventType(), "register.death_certified");
  EXPECT_EQ(e.aggregateType(), "death_certificate");
  const Json p = d.payload("register.death_certified");
  EXPECT_EQ(p["certificate_id"], e.aggregateId());
  EXPECT_EQ(p["died_at"], "2026-01-14T09:30:00.123Z");
  EXPECT_EQ(p["admission_id"], nullptr);
  // A number of spaces only is stored as null, not as an empty string.
  EXPECT_EQ(p["mccd_number"], nullptr);
  EXPECT_EQ(p["certified_by"], "U-DOC");
  // The interval is taken as Json so that one helper can expect either null or a string.
  const auto line = [](const char* key, const char* code, const std::string& term, const Json& interval) {
    return Json{{"line", key}, {"icd10_code", code}, {"term", term}, {"interval", interval}};
  };
  EXPECT_EQ(p["causes"], (Json::array({line("ii", "E11.9", "Diabetes", nullptr),
                                       line("a", "J18.9", std::string(200, 't'), nullptr),
                                       line("b", "A41.9", "Sepsis", std::string(40, 'i')),
                                       line("b", "A41.9", "Sepsis again", "3 days")})));
  // A term cut on a code point, never inside one.
  d.patient("P-G");
  // 199 letters and "é" are 200 code points but 201 bytes in UTF-8. The term must come back whole,
  // so the limit counts code points and not bytes.
  d.registers.certifyDeath("P-G", kDoctor, std::nullopt, {{"a", "A09", std::string(199, 't') + "é", std::nullopt}},
                           parseTime("2026-01-14T09:00:00.000Z"), "natural", "ward", "not_applicable",
                           std::string(45, 'M'));
  // Two such events exist by now; payload gives the newer one.
  const Json q = d.payload("register.death_certified");
  EXPECT_EQ(q["causes"][0]["term"], std::string(199, 't') + "é");
  EXPECT_EQ(q["mccd_number"], std::string(40, 'M'));
}

// The certificate ends the visits the patient still has open, but not a stay
// on a ward (its discharge ends it), nor a visit already ended.
TEST(RegisterCertifyDeath, TheOpenVisitsEndWithTheCertificate) {
  RegisterDevice d;
  d.patient("P-1");
  d.patient("P-2");
  // A visit without a status starts as "open". P-1's four visits cover waiting, in consultation,
  // on a ward and already cancelled; V-OTHER shows that another patient's visit is left alone.
  d.m.visit("V-WAIT", "P-1");
  d.m.visit("V-SEEN", "P-1", std::nullopt, "in_consultation");
  d.m.visit("V-WARD", "P-1", std::nullopt, "admitted");
  d.m.visit("V-DONE", "P-1", std::nullopt, "cancelled");
  d.m.visit("V-OTHER", "P-2");
  const EventEnvelope certified = certify(d, "P-1", "2026-01-14T09:00:00.000Z", "emergency", "M-1");
  std::vector<std::string> ended;
  // The cause is read with each event: a visit.completed must carry the certificate's event id, so
  // the ending can be traced to the certificate. V-WARD and V-DONE must have no such event.
  Statement s = d.m.db->prepare(
      "SELECT aggregate_id || ' ' || json_extract(payload, '$.outcome') || ' ' || causation_id FROM events "
      "WHERE event_type = 'visit.completed' ORDER BY aggregate_id");
  while (s.step()) ended.push_back(s.text(0));
  EXPECT_EQ(ended, (std::vector<std::string>{"V-SEEN completed " + certified.eventId(),
                                             "V-WAIT completed " + certified.eventId()}));
  std::vector<std::string> statuses;
  // The visits table is checked as well as the events, since both have to agree on which visits
  // ended.
  Statement v = d.m.db->prepare("SELECT visit_id || ' ' || status FROM visits ORDER BY visit_id");
  while (v.step()) statuses.push_back(v.text(0));
  EXPECT_EQ(statuses, (std::vector<std::string>{"V-DONE cancelled", "V-OTHER open", "V-SEEN completed",
                                                "V-WAIT completed", "V-WARD admitted"}));
}

}  // namespace
}  // namespace morvanta
