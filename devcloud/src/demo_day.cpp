// The demo facility's day: what the other tier and the portals have sent
// by the time the first workstation syncs.
#include <array>
#include <chrono>
#include <cstdio>

#include "clock/clock.h"
#include "core/json.h"
#include "crypto/sha256.h"
#include "dev_cloud.h"
#include "registry/registration_form.h"
#include "visits/local_day.h"

namespace morvanta::devcloud {
namespace {

// Parentheses delimit a PDF string and the backslash escapes, so each of the three gets a
// backslash before it: "a (b)" becomes "a \(b\)". Other bytes pass unchanged.
std::string pdfText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// A one-page PDF of a title and its lines, in a face every reader has.
std::string pdfOf(const std::string& title, const std::vector<std::string>& lines) {
  // Each Td moves relative to the start of the current line. The title stands at height 770, the
  // first line at 770 - 14 - 18 = 738, the next at 720. Lines are not wrapped, so each text has to
  // fit the page width.
  std::string content = "BT /F1 16 Tf 72 770 Td (" + pdfText(title) + ") Tj /F1 11 Tf 0 -14 Td";
  for (const std::string& line : lines) content += " 0 -18 Td (" + pdfText(line) + ") Tj";
  content += " ET";
  // An object's number is its place in this list plus one, and the references such as "5 0 R" are
  // written out by hand, so the order must stay. The last entry's length counts the content alone,
  // without the line breaks around it.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it is the byte at which the object begins, as the
    // cross-reference table needs.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Entry 0 heads the list of free objects and is always there, so five objects make a table of
  // six.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    // A cross-reference entry is exactly 20 bytes, since readers find one by its position: ten
    // digits, a space, five digits, a space, "n", a space and the line break. The 21st byte is for
    // the terminating zero.
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The scheme code must name a scheme that seedDemoDay has found, because the lookup by code throws
// for another. A null allergy means none is recorded.
struct PatientSeed {
  const char* surname;
  const char* otherNames;
  const char* dateOfBirth;
  const char* sex;
  const char* phone;
  const char* address;
  const char* schemeCode;
  const char* enrolleeNumber;
  const char* allergy = nullptr;
  bool repliedStop = false;
};

// A negative dueInDays makes the item overdue. The last service date is worked back from this
// number, so the register looks the same on whatever day it is seeded.
struct EquipmentSeed {
  const char* tag;
  const char* name;
  const char* kind;
  const char* location;
  const char* make;
  const char* model;
  const char* purchasedOn;
  std::int64_t maintenanceDays;
  std::int64_t calibrationDays;  // 0: none
  std::int64_t costKobo;
  int dueInDays;  // from today, by the last maintenance recorded
};

// Each entry of lines becomes one printed line of the PDF made for the document.
struct DocumentSeed {
  const char* title;
  const char* category;
  const char* summary;
  const char* fileName;
  std::vector<std::string> lines;
};

}  // namespace

// Adds the demo's patients, visits, bookings, equipment and documents on top of the catalogues
// already in the portal events. It does its work once, and returns quietly when it has run before
// or when the staff, schemes or service it builds on are missing. Lookups come first, so nothing
// is written before these checks have passed.
void DevCloud::seedDemoDay() {
  // An equipment event serves as the mark that the day is seeded. It is authored in the same
  // transaction as the other events below.
  Statement done = db_->prepare("SELECT 1 FROM cloud_events WHERE event_type = 'catalog.equipment_upserted' LIMIT 1");
  if (done.step()) return;
  done.reset();
  const std::vector<DemoMember> members = demoMembers();
  if (members.empty()) return;
  const Json fac = facility();
  const std::string cloudDevice = fac["cloud_device_id"].get<std::string>();
  const Instant now = now_();
  const std::string today = nowText().substr(0, 10);
  const std::chrono::sys_days day = *parseDay(today);
  // Enrolments run from 1 January of this year to the end of the next: seeded on 2031-03-05, from
  // 2031-01-01 to 2032-12-31.
  const std::string validTo = std::to_string(std::stoi(today.substr(0, 4)) + 1) + "-12-31";
  std::string doctor;
  for (const DemoMember& m : members) {
    // With several doctors in the list the last one takes all the bookings.
    if (m.role == "Doctor") doctor = m.userId;
  }
  std::map<std::string, Json> schemes;  // by code
  // A later payload with the same code replaces the earlier one.
  for (const Json& p : portalPayloads("catalog.hmo_scheme_upserted")) schemes[p.value("code", "")] = p;
  std::map<std::string, std::string> enrollees;  // enrollee number to id
  for (const Json& p : portalPayloads("catalog.hmo_enrollee_upserted")) {
    enrollees[p.value("enrollee_number", "")] = p.value("enrollee_id", "");
  }
  std::string remoteConsultation;
  std::int64_t remotePrice = 0;
  // The service has to be found before the tariffs are read, because they name it by its id and
  // not by its code.
  for (const Json& p : portalPayloads("catalog.service_upserted")) {
    if (p.value("code", "") == "TELE-CONS") remoteConsultation = p.value("service_id", "");
  }
  for (const Json& p : portalPayloads("catalog.tariff_published")) {
    // The service may be priced in more than one tariff; the highest price is taken, and it stays
    // 0 when there is none.
    if (p.value("service_id", "") == remoteConsultation) remotePrice = std::max(remotePrice, p.value("price_kobo", std::int64_t{0}));
  }
  // A folder seeded before these catalogues existed keeps the facility it has.
  if (!schemes.contains("DHH") || !schemes.contains("NHIA") || remoteConsultation.empty() || doctor.empty()) return;
  // A local time of today, as UTC text.
  int offset = 0;
  // The last payload that carries an offset counts; one without it leaves the value found so far.
  for (const Json& p : portalPayloads("facility.settings_changed")) {
    offset = p.value("settings", Json::object()).value("utc_offset_minutes", offset);
  }
  // The offset is in minutes and is taken off the local time: with an offset of 60, at(10, 30)
  // adds 10 hours and -30 minutes, which is 09:30 UTC. A negative minute count simply reaches back
  // into the hour before.
  const auto at = [&](int hour, int minute) {
    return formatTime(Instant(day) + std::chrono::hours(hour) + std::chrono::minutes(minute - offset));
  };

  // The order matters further down: the first patient has the booking that is paid, the second and
  // third make the appointment requests.
  const std::vector<PatientSeed> patients = {
      {"Ajayi", "Bola", "1988-05-14", "female", "08030000300", "14 Oke-Ado Street, Ibadan", "DHH", "DHH-000123",
       "Penicillin"},
      {"Okonkwo", "Chinedu Emmanuel", "1975-11-02", "male", "08030000301", "7 Ring Road, Ibadan", "NHIA",
       "NHIA-1002345"},
      {"Yakubu", "Fatima", "1996-02-20", "female", "08030000302", "3 Mokola Hill, Ibadan", "DHH", "DHH-000124",
       nullptr, true},
  };
  db_->transaction([&] {
    // Hospital numbers from the platform's own card series, so that no block
    // a device is given meets them.
    Statement next = db_->prepare("SELECT next_value FROM cloud_series WHERE series = 'card'");
    // A series not used yet has no row and starts at 1.
    std::int64_t card = next.step() ? next.int64(0) : 1;
    next.reset();
    // Moves the series past the whole batch before the numbers are used: starting at 1 with three
    // patients, 4 is stored and the loop below gives out 1, 2 and 3.
    db_->prepare(
           "INSERT INTO cloud_series (series, next_value) VALUES ('card', ?) "
           "ON CONFLICT (series) DO UPDATE SET next_value = excluded.next_value")
        .bind(1, card + static_cast<std::int64_t>(patients.size()))
        .run();

    std::vector<std::string> patientIds;
    for (const PatientSeed& s : patients) {
      char number[32];
      // Prefix, two-digit year and the card number padded to five digits: card 7 in 2031 with the
      // prefix ABC gives "ABC/31/00007". The increment moves on to the next patient's card.
      std::snprintf(number, sizeof number, "%s/%s/%05lld", fac["prefix"].get<std::string>().c_str(),
                    today.substr(2, 2).c_str(), static_cast<long long>(card++));
      RegistrationForm form;
      form.surname = s.surname;
      form.otherNames = s.otherNames;
      form.dateOfBirth = s.dateOfBirth;
      form.sex = s.sex;
      form.phone = s.phone;
      form.residentialAddress = s.address;
      form.stateOfOrigin = "Oyo";
      form.hmoEnrolleeNumber = s.enrolleeNumber;
      if (s.allergy) form.allergies.push_back({s.allergy, "Rash", "moderate"});
      // Agreed at the front desk to be told of appointments and results.
      form.consent.communications = true;
      // Does not throw for the patients above, as both of their scheme codes were checked before
      // the transaction began.
      const Json& scheme = schemes.at(s.schemeCode);
      form.hmoSchemeId = scheme.value("scheme_id", "");
      const std::string patientId = ids_.next();
      patientIds.push_back(patientId);
      // The phone used further down is read from this payload and not from the seed, so the
      // opt-out and the enrolment carry the number just as the registration holds it.
      const Json registration = form.toPayload(patientId, number, cloudDevice, now);
      authorEvent("patient.registered", "patient", patientId, registration);
      if (s.repliedStop) {
        // The number answered an earlier reminder with STOP, after the consent.
        const std::string optOutId = ids_.next();
        // The registration carries the time read at the start, and the clock may still show that
        // same instant, so a second is added to put the reply after it.
        authorEvent("communication.opted_out", "message", optOutId,
                    {{"opt_out_id", optOutId},
                     {"phone", registration.at("phone")},
                     {"patient_id", patientId},
                     {"received_at", formatTime(now_() + std::chrono::seconds(1))}});
      }

      const auto known = enrollees.find(s.enrolleeNumber);
      // An enrollee number that the portal knows keeps its id, so the event updates that enrolment
      // and does not make a second one under the same number.
      const std::string enrolleeId = known == enrollees.end() ? ids_.next() : known->second;
      authorEvent("catalog.hmo_enrollee_upserted", "hmo_enrollee", enrolleeId,
                  {{"enrollee_id", enrolleeId}, {"scheme_id", scheme.value("scheme_id", "")},
                   {"enrollee_number", s.enrolleeNumber}, {"patient_name", std::string(s.otherNames) + " " + s.surname},
                   {"patient_phone", registration.at("phone")},
                   {"hospital_number", number}, {"valid_from", today.substr(0, 4) + "-01-01"},
                   {"valid_to", validTo}});
      // The visit opened at the other tier's front desk this morning.
      const std::string visitId = ids_.next();
      // The tariff schedule comes from the patient's scheme, so visit and scheme agree on it.
      authorEvent("visit.opened", "visit", visitId,
                  {{"visit_id", visitId},
                   {"patient_id", patientId},
                   {"type", "outpatient"},
                   {"tariff_schedule_id", scheme.value("tariff_schedule_id", "")},
                   {"hmo_scheme_id", scheme.value("scheme_id", "")},
                   {"hmo_enrollee_number", s.enrolleeNumber},
                   {"department_code", "OPD"},
                   {"opened_at_device", cloudDevice}});
    }

    // Remote consultations with the doctor today; one paid online.
    for (std::size_t i = 0; i < patientIds.size(); ++i) {
      const std::string bookingId = ids_.next();
      // Bookings start at 10, 12 and 14 o'clock local time and last half an hour, so the one
      // doctor has no two at once.
      const int hour = 10 + 2 * static_cast<int>(i);
      // The first booking is paid in full and has a reference; the others show 0 paid and an empty
      // reference.
      const bool paid = i == 0;
      authorEvent("telemedicine.booked", "telemedicine", bookingId,
                  {{"booking_id", bookingId},
                   {"patient_id", patientIds[i]},
                   {"doctor_user_id", doctor},
                   {"starts_at", at(hour, 0)},
                   {"ends_at", at(hour, 30)},
                   {"service_id", remoteConsultation},
                   {"price_kobo", remotePrice},
                   {"paid_kobo", paid ? remotePrice : 0},
                   {"payment_reference", paid ? "PSK-DEMO-" + today.substr(0, 4) + "-0001" : ""}});
    }
    // Asked for through the patient portal, not yet answered.
    const std::string tomorrow = formatDay(day + std::chrono::days{1});
    // Each entry holds the department code, the part of the day and the patient's reason, read by
    // position below.
    const std::vector<std::array<const char*, 3>> requests = {
        {"OPD", "morning", "Headaches for two weeks and my blood pressure was high at the chemist."},
        {"ANC", "afternoon", "I am pregnant and would like to book antenatal care."}};
    // Request i belongs to patient i + 1, so there must be at least one patient more than
    // requests; here two requests use the last two of three.
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const std::string requestId = ids_.next();
      authorEvent("appointment.requested", "appointment", requestId,
                  {{"request_id", requestId},
                   {"patient_id", patientIds[i + 1]},
                   {"department_code", requests[i][0]},
                   {"preferred_date", tomorrow},
                   {"part_of_day", requests[i][1]},
                   {"reason", requests[i][2]}});
    }

    // The equipment register: the cold chain's two fridges hold 2 to 8 °C.
    const std::vector<EquipmentSeed> equipment = {
        {"MDH-EQ-001", "Vaccine refrigerator 1", "cold_chain", "Immunisation clinic", "Vestfrost", "VLS 064 RF",
         "2023-02-10", 90, 0, 120000000, 40},
        {"MDH-EQ-002", "Vaccine refrigerator 2", "cold_chain", "Vaccine store", "Dometic", "TCW 3000 SDD",
         "2024-06-01", 90, 0, 180000000, 9},
        {"MDH-EQ-003", "Standby generator 60 kVA", "power", "Generator house", "Perkins", "60 kVA soundproof",
         "2021-09-15", 30, 0, 1500000000, 25},
        {"MDH-EQ-004", "Autoclave 50 L", "clinical", "Theatre sterile supplies", "Tuttnauer", "3870EL", "2022-03-01",
         90, 180, 350000000, 60},
        {"MDH-EQ-005", "Ultrasound scanner", "imaging", "Radiology", "Mindray", "DP-50", "2023-08-20", 180, 365,
         650000000, 3},
        {"MDH-EQ-006", "X-ray unit", "imaging", "Radiology", "Siemens", "Multix Select DR", "2020-11-05", 180, 365,
         2500000000, 120},
        {"MDH-EQ-007", "Haematology analyser", "laboratory", "Laboratory", "Sysmex", "XP-300", "2022-01-12", 90, 180,
         550000000, -6},
        {"MDH-EQ-008", "Anaesthesia machine", "clinical", "Main theatre", "Mindray", "WATO EX-35", "2021-05-30", 90,
         180, 900000000, 30},
        {"MDH-EQ-009", "Patient monitor", "clinical", "Surgical ward", "Edan", "iM50", "2023-04-18", 180, 365,
         150000000, 75},
        {"MDH-EQ-010", "Oxygen concentrator", "clinical", "Paediatric ward", "DeVilbiss", "525KS", "2024-01-08", 90, 0,
         90000000, 50},
    };
    // Bought years ago, entered in the register today: the books depreciate
    // an item from the month after it was registered, so the demo's first
    // night posts no years of depreciation the ledger never held the cost of.
    const std::string registeredOn = formatDay(day);
    // Per item, the register entry is authored first and the services that refer to its id follow.
    for (const EquipmentSeed& e : equipment) {
      const std::string equipmentId = ids_.next();
      Json item{{"equipment_id", equipmentId}, {"tag", e.tag},       {"name", e.name},
                {"kind", e.kind},              {"location", e.location}, {"make", e.make},
                {"model", e.model},            {"purchased_on", e.purchasedOn},
                {"registered_on", registeredOn}, {"maintenance_every_days", e.maintenanceDays},
                {"status", "in_use"},          {"cost_kobo", e.costKobo}};
      // An item that needs no calibration lacks the key altogether, where a 0 would read as an
      // interval. It is added before the payload is moved into the event.
      if (e.calibrationDays > 0) item["calibration_every_days"] = e.calibrationDays;
      authorEvent("catalog.equipment_upserted", "equipment", equipmentId, std::move(item));
      // Serviced on its schedule, so that only a few things fall due now.
      const auto serviced = [&](const char* kind, std::int64_t every, int dueIn) {
        const std::string serviceId = ids_.next();
        authorEvent("equipment.serviced", "equipment", equipmentId,
                    {{"service_id", serviceId},
                     {"equipment_id", equipmentId},
                     {"kind", kind},
                     {"done_on", formatDay(day - std::chrono::days{every - dueIn})},
                     {"done_by", "Biomedical engineering unit"},
                     {"cost_kobo", nullptr},
                     {"note", nullptr},
                     {"recorded_by", "portal"}});
      };
      serviced("maintenance", e.maintenanceDays, e.dueInDays);
      // Calibration falls due 90 days after the maintenance does, so the two do not come together:
      // the ultrasound scanner, with maintenance due in 3 days and calibration every 365, was
      // calibrated 365 - 93 = 272 days ago.
      if (e.calibrationDays > 0) serviced("calibration", e.calibrationDays, e.dueInDays + 90);
      // The view makes this a comparison of the text; two plain char pointers would be compared by
      // address.
      if (std::string_view(e.kind) == "cold_chain") {
        // Tenths of a degree: 20 and 80 stand for 2.0 and 8.0 °C.
        authorEvent("catalog.cold_chain_range_set", "equipment", equipmentId,
                    {{"equipment_id", equipmentId}, {"min_tenths_c", 20}, {"max_tenths_c", 80}});
      }
    }

    // The library, every document for everyone to read and acknowledge.
    const std::vector<DocumentSeed> documents = {
        {"Hand hygiene policy", "policy", "When and how every member of staff cleans their hands.",
         "hand-hygiene-policy.pdf",
         {"1. Clean your hands before and after touching a patient.", "2. Use soap and water when hands are soiled.",
          "3. Use alcohol hand rub between patients otherwise.", "4. The ward in charge audits hand hygiene monthly."}},
        {"Cold chain SOP", "sop", "Keeping vaccines between 2 and 8 degrees from delivery to the child's arm.",
         "cold-chain-sop.pdf",
         {"Read each vaccine refrigerator's thermometer at 8 am and 4 pm.",
          "Record the reading; report any reading outside 2 to 8 degrees at once.",
          "Never freeze pentavalent, hepatitis B, PCV or IPV vaccines.",
          "Issue the batch that expires first."}},
        {"Management of severe malaria", "sop", "Artesunate first: dosing, monitoring and referral.",
         "severe-malaria-sop.pdf",
         {"Give artesunate 2.4 mg/kg IV at 0, 12 and 24 hours, then daily.",
          "Check blood glucose every 4 hours.", "Switch to a full course of artemether/lumefantrine when able."}},
        {"Minutes of the quality committee", "minutes", "The committee's last meeting: incidents, audits, actions.",
         "quality-committee-minutes.pdf",
         {"Present: the medical director, the matron, the quality officer.",
          "Incidents reviewed: 4. Actions agreed: 6.", "Next meeting: the first Monday of next month."}},
        {"Facility operating licence", "licence", "The state ministry of health's licence to operate.",
         "operating-licence.pdf",
         {"Morvanta Demo Hospital is licensed to operate as a general hospital.", "Licence number: OYMOH/GH/0457."}},
    };
    for (const DocumentSeed& d : documents) {
      const std::string file = pdfOf(d.title, d.lines);
      // The document event refers to the file by this hash of its bytes, so it must be taken from
      // the very text that is stored.
      const std::string sha = sha256Hex(std::string_view(file));
      // Stored before the event that names it, so the hash already has its file when the event is
      // authored.
      storeBlob(sha, file, "application/pdf");
      const std::string documentId = ids_.next();
      // The role list is empty because the audience is everyone. The hash is passed twice, once
      // inside the payload and once in the list after it, and the two must agree.
      authorEvent("library.document_published", "library", documentId,
                  {{"document_id", documentId},
                   {"version", 1},
                   {"title", d.title},
                   {"category", d.category},
                   {"summary", d.summary},
                   {"blob_sha256", sha},
                   {"file_name", d.fileName},
                   {"size_bytes", file.size()},
                   {"audience", "everyone"},
                   {"role_ids", Json::array()},
                   {"effective_on", today}},
                  {sha});
    }
  });
}

}  // namespace morvanta::devcloud
