// Arbitrary bytes in the stored JSON that the clinical and statutory
// documents read (a note's diagnoses, an order's detail, a stay's summary,
// an operation note's assistants, a theatre's consumable lines, a delivery's
// babies and a certificate's causes), then each document prepared and laid
// out: the only failure that may leave is a refusal to print.
//
// Input: a byte that picks the document (its top bit: the PDF written too),
// then the columns' texts in that order, one a line; a missing line leaves
// the column as the areas wrote it. One document an input, and the PDF (the
// most of a run's time, in cairo) only when asked, keep the runs short.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fold_lines.h"
#include "fuzz_engine.h"
#include "printing/document_models.h"
#include "printing/page_renderer.h"
#include "printing/pdf_writer.h"
#include "printing/print_service.h"
#include "printing/raw_backends.h"

#include <boost/asio/io_context.hpp>

using namespace morvanta;

namespace {

// The stored columns the input overwrites, in input order.
constexpr const char* kColumns[] = {
    "UPDATE clinical_notes SET diagnoses = ?",      "UPDATE orders SET detail = ?",
    "UPDATE admissions SET summary = ?",            "UPDATE operation_notes SET assistants = ?",
    "UPDATE theatre_consumables SET lines = ?",     "UPDATE deliveries SET babies = ?",
    "UPDATE death_certificates SET causes = ?"};

struct Device : fuzzing::FuzzEngine {
  std::unique_ptr<DocumentModels> models;
  PdfMeasurer measurer;
  boost::asio::io_context io;
  EscPosNetworkBackend network{io.get_executor()};
  std::unique_ptr<PrintService> service;
  const Actor doctor{"U-DOC", "doctor"};

  Device() {
    models = std::make_unique<DocumentModels>(*controlPlane, *billing, *registry, clock, "DEV-F", nullptr,
                                              visits.get(), nullptr, nullptr, clinical.get(), wards.get(),
                                              theatre.get(), db.get());
    service = std::make_unique<PrintService>(*db, *controlPlane, *billing, *models, clock, nullptr,
                                             PrintService::Backends{network}, measurer);
    records();
  }

  void event(const std::string& type, const std::string& aggregateType, const std::string& id, Json payload) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = aggregateType;
    e.aggregateId = id;
    e.payload = std::move(payload);
    store->append({std::move(e)}, doctor);
  }

  // One record of each kind, as the areas write them.
  void records() {
    for (const char* id : {"P-1", "P-MUM", "P-BABY"}) {
      db->prepare(
            "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
            "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) VALUES "
            "(?, ?, 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', '', 'active', 'D', "
            "'2026-03-01T08:00:00.000Z', '2026-03-01T08:00:00.000Z')")
          .bindAll(id, std::string("MVH/") + id)
          .run();
    }
    db->exec(
        "INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, opened_at_device, "
        "opened_event_id, updated_at) VALUES ('V-1', 'P-1', 'admission', 'open', 'GOPD', "
        "'2026-03-04T08:00:00.000Z', 'D', 'EV-V', '2026-03-04T08:00:00.000Z')");
    event("catalog.icd10_upserted", "catalog", "B54", {{"code", "B54"}, {"term", "Malaria"}, {"active", true}});
    clinical->writeNote("V-1", doctor, {{"B54", "", true}}, std::nullopt, NoteSections{"Fever", "", "", "Malaria", "Rest"},
                        std::nullopt);
    for (const char* kind : {"prescription", "referral", "follow_up"}) {
      clinical->raiseOrder("V-1", doctor,
                           OrderRequest{kind, "routine",
                                        {{"drug", "Zinc"}, {"to", "LUTH"}, {"reason", "Review"}, {"on", "2026-03-19"}}});
    }
    event("admission.admitted", "admission", "A-1",
          {{"admission_id", "A-1"}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"ward_id", "W-1"},
           {"bed_id", "B-1"}, {"admitted_at", "2026-03-04T09:00:00.000Z"}});
    event("admission.discharged", "admission", "A-1",
          {{"admission_id", "A-1"}, {"outcome", "home"}, {"summary", {{"treatment", "Fluids"}}}});
    event("theatre.case_booked", "theatre", "K-1",
          {{"case_id", "K-1"}, {"patient_id", "P-1"}, {"procedure_id", "PR-1"}, {"procedure_name", "Repair"},
           {"theatre_id", "TH-1"}, {"scheduled_for", "2026-03-05T09:00:00.000Z"}, {"surgeon_id", "U-DOC"},
           {"consents_required", Json::array()}, {"booked_by", "U-DOC"}});
    event("theatre.operation_noted", "theatre", "K-1",
          {{"note_id", "ON-1"}, {"case_id", "K-1"}, {"surgeon_id", "U-DOC"}, {"assistants", {"Dr Obi"}},
           {"anaesthesia_given", "local"}, {"procedure_performed", "Repair"}, {"findings", "Sac"},
           {"blood_loss_ml", 10}, {"post_op_instructions", "Walk"}, {"extra_charge_ids", Json::array()}});
    event("theatre.consumables_used", "theatre", "K-1",
          {{"usage_id", "U-1"}, {"case_id", "K-1"}, {"patient_id", "P-1"}, {"store_id", "ST-1"},
           {"lines", {{{"drug_id", "D-1"}, {"quantity", 1}}}}});
    event("maternity.delivered", "pregnancy", "PG-1",
          {{"delivery_id", "DL-1"}, {"pregnancy_id", "PG-1"}, {"patient_id", "P-MUM"}, {"mode", "svd"},
           {"babies", {{{"baby_patient_id", "P-BABY"}, {"weight_g", 3000}}}}, {"attended_by", Json::array()}});
    event("register.birth_notified", "register", "BN-1",
          {{"notification_id", "BN-1"}, {"delivery_id", "DL-1"}, {"baby_patient_id", "P-BABY"},
           {"informant_name", "Obi"}, {"informant_relationship", "father"}});
    event("register.death_certified", "register", "DC-1",
          {{"certificate_id", "DC-1"}, {"patient_id", "P-1"}, {"causes", {{{"line", "a"}, {"term", "Sepsis"}}}}});
  }

  // The layout and the PDF read nothing but the model: the template, the
  // fonts and the device's settings are the same for every input. A model
  // this process has already laid out (and written, when asked) comes out
  // the same again, so it is not laid out twice; every new one is, in full.
  std::unordered_set<std::string> laidOut;
  std::unordered_set<std::string> written;

  // The digest of the model's every member, its fields in CBOR (which keeps
  // a text's bytes as they are, valid UTF-8 or not).
  static std::string keyOf(const DocumentModel& model) {
    std::string all = model.documentType + '\0' + model.title + '\0' + model.subjectType + '\0' + model.subjectId + '\0';
    for (const std::uint8_t b : Json::to_cbor(model.fields)) all.push_back(static_cast<char>(b));
    for (const auto& [key, bytes] : *model.images) {
      all += '\0' + key + '\0' + std::to_string(bytes.size()) + '\0';
      all.append(bytes.begin(), bytes.end());
    }
    return fuzzing::digestOf(std::span(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
  }

  // Prepared and laid out; a refusal is the one way out.
  void print(const std::function<DocumentModel()>& build, bool pdf) {
    std::string key;
    try {
      const DocumentModel model = build();
      key = keyOf(model);
      const bool write = pdf && !written.contains(key);
      if (!write && laidOut.contains(key)) return;
      const RenderedDocument rendered = service->render(model, 48);
      laidOut.insert(key);
      if (write && !rendered.pages.empty()) (void)renderPdf(rendered.pages, measurer);
      if (write) written.insert(key);
    } catch (const PrintRefused&) {
      // A refused model is refused again: neither laid out nor written.
      if (!key.empty()) {
        laidOut.insert(key);
        written.insert(key);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Device d;
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  DocumentModels& m = *d.models;
  const std::function<DocumentModel()> documents[] = {
      [&] { return m.prescription("V-1", "system"); },  [&] { return m.dischargeSummary("V-1", "system"); },
      [&] { return m.referralLetter("V-1", "system"); }, [&] { return m.medicalReport("P-1", "system"); },
      [&] { return m.operationNote("K-1", "system"); },  [&] { return m.birthNotification("BN-1", "system"); },
      [&] { return m.deathCertificate("DC-1", "system"); }};
  fuzzing::undoneAfter(*d.db, [&] {
    for (const char* column : kColumns) {
      if (input.empty()) break;
      const std::size_t end = std::min(input.find('\n'), input.size());
      d.db->prepare(column).bind(1, std::string(input.substr(0, end))).run();
      input.remove_prefix(std::min(end + 1, input.size()));
    }
    d.print(documents[(pick & 0x7f) % std::size(documents)], (pick & 0x80) != 0);
  });
  return 0;
}
