/*
 * Turns a clinician's note, amendment or completed consultation into events, and reads notes back
 * together with their amendments. A write first checks the visit or stored note, the text and the
 * diagnoses, then appends inside one transaction, with the note's event id passed on as the cause
 * of any problem that follows from it. Whether a coded diagnosis or a charge is required comes
 * from pricing the visit against the service catalogue. Reads load the notes first, then attach
 * their amendments; the note's own latest amendment id decides which version counts.
 */
#include "clinical/clinical_service.h"

#include <algorithm>
#include <array>

#include "clinical/clinical_projector.h"
#include "core/json.h"
#include "core/text.h"
#include "events/single_event.h"
#include "visits/local_day.h"

namespace morvanta::inline clinical {
namespace {

// Exact, case-sensitive match; a status not listed counts as open, so openVisit lets it through.
bool isClosingStatus(std::string_view status) {
  static constexpr std::array<std::string_view, 4> kClosing = {"completed", "admitted", "referred", "cancelled"};
  return std::find(kClosing.begin(), kClosing.end(), status) != kClosing.end();
}

// Narrower than isClosingStatus: "cancelled" closes a visit but cannot be given to
// completeConsultation as an outcome.
bool isOutcome(std::string_view outcome) {
  return outcome == "completed" || outcome == "admitted" || outcome == "referred";
}

Json diagnosesJson(const std::vector<Diagnosis>& diagnoses) {
  Json out = Json::array();
  for (const Diagnosis& d : diagnoses) out.push_back(d.toJson());
  return out;
}

// The pointer refers into the caller's vector, so it holds only while that vector lives and is not
// changed. Null when no entry is marked.
const Diagnosis* primaryOf(const std::vector<Diagnosis>& diagnoses) {
  for (const Diagnosis& d : diagnoses) {
    if (d.primary) return &d;
  }
  return nullptr;
}

// The payload members every version of a note carries.
void putVersion(Json& payload, const NoteSections& sections, const std::optional<std::string>& freeText,
                const std::vector<Diagnosis>& diagnoses) {
  // Held in a named local because begin and end must come from the same object. The section keys
  // land beside note_id and the other members, not nested, so a section key must not share a name
  // with one of them. A blank section is written as "", while blank free text becomes null.
  const Json text = sections.toJson();
  for (auto it = text.begin(); it != text.end(); ++it) payload[it.key()] = it.value();
  payload["free_text"] = ClinicalService::blank(freeText);
  payload["diagnoses"] = diagnosesJson(diagnoses);
}

}  // namespace

// --- Values ---

Json Diagnosis::toJson() const { return Json{{"icd10_code", code}, {"term", term}, {"primary", primary}}; }

Diagnosis Diagnosis::fromJson(const Json& value) {
  // The type is tested before the value is read, so "true" as text or the number 1 gives false and
  // never reaches get<bool>.
  const Json* primary = memberAt(value, "primary");
  return Diagnosis{textAt(value, "icd10_code").value_or(""), textAt(value, "term").value_or(""),
                   primary != nullptr && primary->is_boolean() && primary->get<bool>()};
}

bool NoteSections::isEmpty() const {
  return isBlank(presentingComplaint) && isBlank(history) && isBlank(examination) && isBlank(assessment) &&
         isBlank(plan);
}

Json NoteSections::toJson() const {
  return Json{{"presenting_complaint", trimWhiteSpace(presentingComplaint)},
              {"history", trimWhiteSpace(history)},
              {"examination", trimWhiteSpace(examination)},
              {"assessment", trimWhiteSpace(assessment)},
              {"plan", trimWhiteSpace(plan)}};
}

std::optional<NoteAmendment> NoteWithHistory::current() const {
  if (!note.latestAmendmentId) return std::nullopt;
  // Matched by id, not taken from the end of the list: the note's own pointer decides which
  // amendment stands, whatever the order by time says.
  for (const NoteAmendment& a : amendments) {
    if (a.amendmentId == *note.latestAmendmentId) return a;
  }
  return std::nullopt;
}

std::vector<Diagnosis> NoteWithHistory::diagnoses() const {
  // An amendment's list replaces the written one as a whole; the two are never merged. When
  // current() finds none, the list from the original note is used.
  const std::optional<NoteAmendment> now = current();
  std::vector<Diagnosis> out;
  for (const Json& d : ClinicalProjector::diagnosesOf(now ? now->diagnoses : note.diagnoses)) {
    out.push_back(Diagnosis::fromJson(d));
  }
  return out;
}

// --- The service ---

ClinicalService::ClinicalService(EngineDatabase& db, EventStore& events, VisitService& visits,
                                 BillingService& billing, ControlPlane& controlPlane, UlidGenerator ids,
                                 TimeFunction correctedNow, BlobStore* blobs, int utcOffsetMinutes)
    : db_(db),
      events_(events),
      visits_(visits),
      billing_(billing),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      blobs_(blobs),
      utcOffsetMinutes_(utcOffsetMinutes) {}

bool ClinicalService::isDate(std::string_view text) { return parseDay(text).has_value(); }

Json ClinicalService::blank(const std::optional<std::string>& text) {
  const std::string t = trimWhiteSpace(text.value_or(""));
  return t.empty() ? Json(nullptr) : Json(t);
}

// The facility's day, not the UTC one: with the default offset of 60 minutes, 23:30 UTC already
// falls on the next day.
std::string ClinicalService::today() const { return localDayOf(now_(), utcOffsetMinutes_); }

Visit ClinicalService::visitRow(const std::string& visitId) {
  std::optional<Visit> v = visits_.visit(visitId);
  if (!v) throw ClinicalRefused("That visit is not on this device yet.");
  return *v;
}

// Returns the row as it stood at the check; a later change to the visit does not show in it.
Visit ClinicalService::openVisit(const std::string& visitId) {
  Visit v = visitRow(visitId);
  if (isClosingStatus(v.status)) throw ClinicalRefused("This visit is already " + v.status + ".");
  return v;
}

// Normalises before comparing, so " j18.9 " and "J18.9" count as one code and the first entry
// wins, with its term and primary flag. Entries with a blank code are skipped along with their
// term, so a list of nothing but blanks comes back empty and the callers' billable check treats it
// as having no diagnosis.
std::vector<Diagnosis> ClinicalService::checkDiagnoses(const std::vector<Diagnosis>& given) {
  std::vector<std::string> seen;
  std::vector<Diagnosis> kept;
  for (const Diagnosis& d : given) {
    const std::string code = upperCase(trimWhiteSpace(d.code));
    if (code.empty() || std::find(seen.begin(), seen.end(), code) != seen.end()) continue;
    seen.push_back(code);
    const std::optional<Icd10Code> entry = controlPlane_.icd10(code);
    if (!entry) {
      throw ClinicalRefused(code + " is not in the ICD-10 subset on this device. Choose a code from the search.",
                            {{"diagnoses", code + " is not in the subset."}});
    }
    const std::string term = trimWhiteSpace(d.term);
    // The code is stored in the subset's spelling, which activeProblem later compares against. The
    // given term is kept when it has text; otherwise the subset's term fills in.
    kept.push_back(Diagnosis{entry->code, term.empty() ? entry->term : term, d.primary});
  }
  // Runs before the count below: a list with no mark gets its first kept entry as primary, so once
  // both steps pass a non-empty list has exactly one.
  if (!kept.empty() && primaryOf(kept) == nullptr) kept.front().primary = true;
  if (std::count_if(kept.begin(), kept.end(), [](const Diagnosis& d) { return d.primary; }) > 1) {
    throw ClinicalRefused("Mark one diagnosis as primary.", {{"diagnoses", "One primary diagnosis."}});
  }
  return kept;
}

// JSON null when the user is unknown here or has no number; neither stops a note from being saved.
Json ClinicalService::mdcnOf(const Actor& actor) {
  const std::optional<StaffUser> staff = controlPlane_.user(actor.userId);
  if (!staff || !staff->mdcnNumber) return nullptr;
  return *staff->mdcnNumber;
}

// Note and problem events go through here; the charge's and the completion's come back from the
// billing and visit services.
EventEnvelope ClinicalService::appendOne(const std::string& type, const std::string& aggregateType,
                                         const std::string& aggregateId, Json payload, const Actor& actor,
                                         std::optional<std::string> causationId,
                                         std::optional<std::string> correlationId, std::vector<std::string> blobRefs) {
  return appendSingle(events_, actor, type, aggregateType, aggregateId, std::move(payload), std::move(causationId),
                      std::move(correlationId), std::move(blobRefs));
}

WrittenNote ClinicalService::writeNote(const std::string& visitId, const Actor& actor,
                                       const std::vector<Diagnosis>& diagnoses,
                                       const std::optional<std::string>& freeText, const NoteSections& sections,
                                       const std::optional<std::string>& templateId) {
  // Refuses an unknown or closed visit before anything else is looked at, so a new note needs an
  // open visit. amendNote has no such check.
  const Visit visit = openVisit(visitId);
  // Either one filled section or free text alone is enough.
  if (sections.isEmpty() && isBlank(freeText.value_or(""))) {
    throw ClinicalRefused("Write something before saving the note.", {{"note", "The note is empty."}});
  }
  const std::vector<Diagnosis> accepted = checkDiagnoses(diagnoses);
  // Tests the accepted list, not the given one, so an entry with a blank code does not satisfy the
  // rule.
  if (accepted.empty() && isBillable(visit)) {
    throw ClinicalRefused(
        "This is a billable consultation: attach at least one ICD-10 diagnosis. Free text may stand beside a code, "
        "never instead of one.",
        {{"diagnoses", "Add a coded diagnosis."}});
  }
  // Copied into the event, so the note keeps the number the writer had at the time of writing.
  const Json mdcn = mdcnOf(actor);

  // The note and the problem it gives rise to share one transaction, so they are stored together
  // or not at all.
  return db_.transaction([&] {
    const std::string noteId = ids_.next();
    Json payload{{"note_id", noteId}, {"visit_id", visit.visitId}, {"patient_id", visit.patientId}};
    putVersion(payload, sections, freeText, accepted);
    payload["template_id"] = ClinicalService::blank(templateId);
    payload["written_by"] = actor.userId;
    payload["mdcn_number"] = mdcn;
    // The note starts the chain, so it has no cause; the visit id is its correlation id.
    WrittenNote written{
        {appendOne("clinical.note_written", "note", noteId, std::move(payload), actor, std::nullopt, visit.visitId)}};
    // Has to come after the note is appended, because the problem names that event's id as its
    // cause.
    if (auto problem = problemFromPrimary(visit.patientId, accepted, actor, written.events.front().eventId(), noteId)) {
      written.events.push_back(std::move(*problem));
    }
    return written;
  });
}

std::vector<EventEnvelope> ClinicalService::amendNote(const std::string& noteId, const Actor& actor,
                                                      const std::vector<Diagnosis>& diagnoses,
                                                      const std::optional<std::string>& freeText,
                                                      const std::string& reason, const NoteSections& sections) {
  // An amendment is a complete new version: sections, free text or diagnoses left out are not
  // filled in from the earlier one.
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) {
    throw ClinicalRefused("Give the reason for the amendment; it is shown with both versions.",
                          {{"reason", "Give a reason."}});
  }
  const std::optional<ClinicalNote> note = rows::find<ClinicalNote>(db_, noteId);
  // A row may exist with an empty written time; it is refused like a missing one, the same rule
  // the note queries below apply with written_at <> ''.
  if (!note || note->writtenAt.empty()) throw ClinicalRefused("That note is not on this device yet.");
  if (sections.isEmpty() && isBlank(freeText.value_or(""))) {
    throw ClinicalRefused("Write something before saving the amendment.", {{"note", "The note is empty."}});
  }
  const std::vector<Diagnosis> accepted = checkDiagnoses(diagnoses);
  if (accepted.empty()) {
    // A closed visit still counts; one not on this device cannot be judged.
    const std::optional<Visit> visit = visits_.visit(note->visitId);
    if (visit && isBillable(*visit)) {
      throw ClinicalRefused(
          "This is a billable consultation: the amended note still needs at least one ICD-10 diagnosis.",
          {{"diagnoses", "Add a coded diagnosis."}});
    }
  }
  const Json mdcn = mdcnOf(actor);

  return db_.transaction([&] {
    const std::string amendmentId = ids_.next();
    // A second or third amendment also names the original written event, not the amendment before
    // it, so all of a note's amendments hang directly off the note.
    Json payload{{"note_id", noteId}, {"amendment_id", amendmentId}, {"amends_event_id", note->writtenEventId}};
    putVersion(payload, sections, freeText, accepted);
    payload["reason"] = why;
    payload["amended_by"] = actor.userId;
    payload["mdcn_number"] = mdcn;
    std::vector<EventEnvelope> out{appendOne("clinical.note_amended", "note", noteId, std::move(payload), actor,
                                             note->writtenEventId, note->visitId)};
    // A changed primary can add a problem; one added from the earlier version is left as it is.
    if (auto problem = problemFromPrimary(note->patientId, accepted, actor, out.front().eventId(), noteId)) {
      out.push_back(std::move(*problem));
    }
    return out;
  });
}

std::optional<EventEnvelope> ClinicalService::problemFromPrimary(const std::string& patientId,
                                                                 const std::vector<Diagnosis>& diagnoses,
                                                                 const Actor& actor, const std::string& causationId,
                                                                 const std::string& noteId) {
  const Diagnosis* primary = primaryOf(diagnoses);
  // Only an active problem holds back a new one. Two notes with the same primary code give one
  // problem, but if that problem was resolved in between, the second note adds another.
  if (primary == nullptr || activeProblem(patientId, primary->code)) return std::nullopt;
  return appendProblem(patientId, *primary, actor, causationId, noteId);
}

std::optional<Problem> ClinicalService::activeProblem(const std::string& patientId, const std::string& code) {
  // The code is compared exactly as stored, so pass the spelling checkDiagnoses returns.
  Statement s = db_.prepare(Problem::table().select() +
                            " WHERE patient_id = ? AND icd10_code = ? AND status = 'active' "
                            "ORDER BY added_at, problem_id LIMIT 1");
  s.bindAll(patientId, code);
  std::vector<Problem> found = rows::readAll<Problem>(s);
  if (found.empty()) return std::nullopt;
  return found.front();
}

EventEnvelope ClinicalService::appendProblem(const std::string& patientId, const Diagnosis& diagnosis,
                                             const Actor& actor, const std::optional<std::string>& causationId,
                                             const std::optional<std::string>& noteId) {
  const std::string noted = today();
  // The day comes from the clock and offset, not from the user; one that does not parse stops the
  // append, and the caller's transaction with it.
  if (!isDate(noted)) throw ClinicalRefused("Enter the date noted as a date.", {{"noted_on", "YYYY-MM-DD."}});
  const std::string problemId = ids_.next();
  return appendOne("clinical.problem_added", "problem", problemId,
                   Json{{"patient_id", patientId},
                             {"problem_id", problemId},
                             {"icd10_code", diagnosis.code},
                             {"term", diagnosis.term},
                             {"noted_on", noted},
                             {"from_note_id", noteId ? Json(*noteId) : Json(nullptr)}},
                   actor, causationId);
}

std::vector<NoteAmendment> ClinicalService::amendmentsOf(const std::string& noteId) {
  // Same order as in withHistory, with the id settling equal times, so both reads list a note's
  // amendments alike.
  Statement s = db_.prepare(NoteAmendment::table().select() + " WHERE note_id = ? ORDER BY amended_at, amendment_id");
  s.bind(1, noteId);
  return rows::readAll<NoteAmendment>(s);
}

std::vector<NoteWithHistory> ClinicalService::withHistory(std::vector<ClinicalNote> notes) {
  // One read for the amendments of every note, not one per note.
  std::vector<std::string> noteIds;
  for (const ClinicalNote& n : notes) noteIds.push_back(n.noteId);
  std::map<std::string, std::vector<NoteAmendment>> byNote;
  for (NoteAmendment& a : rowsWhereIn<NoteAmendment>(db_, "note_id", noteIds, "amended_at, amendment_id")) {
    byNote[a.noteId].push_back(std::move(a));
  }
  std::vector<NoteWithHistory> out;
  for (ClinicalNote& n : notes) {
    // Taken out before n is moved from, since its id is the key. A note without amendments gets an
    // empty list from operator[]. The list is moved, so a note id must not occur twice in the
    // input.
    std::vector<NoteAmendment> amendments = std::move(byNote[n.noteId]);
    out.push_back(NoteWithHistory{std::move(n), std::move(amendments)});
  }
  return out;
}

std::vector<NoteWithHistory> ClinicalService::notesOf(const std::string& patientId) {
  Statement s = db_.prepare(ClinicalNote::table().select() +
                            " WHERE patient_id = ? AND written_at <> '' ORDER BY written_at DESC, note_id DESC");
  s.bind(1, patientId);
  return withHistory(rows::readAll<ClinicalNote>(s));
}

std::vector<NoteWithHistory> ClinicalService::notesOfVisit(const std::string& visitId) {
  // completeConsultation relies on the ascending order: it takes the last element as the newest
  // note.
  Statement s = db_.prepare(ClinicalNote::table().select() +
                            " WHERE visit_id = ? AND written_at <> '' ORDER BY written_at, note_id");
  s.bind(1, visitId);
  return withHistory(rows::readAll<ClinicalNote>(s));
}

std::optional<std::string> ClinicalService::lastPlanOf(const std::string& patientId, const std::string& skipVisitId) {
  // The plans alone, newest note first, each as its latest amendment on this
  // device has it; the walk stops at the first that says something.
  Statement s = db_.prepare(
      "SELECT n.plan, a.plan FROM clinical_notes n LEFT JOIN note_amendments a "
      "ON a.amendment_id = n.latest_amendment_id AND a.note_id = n.note_id "
      "WHERE n.patient_id = ? AND n.written_at <> '' AND n.visit_id <> ? ORDER BY n.written_at DESC, n.note_id DESC");
  s.bindAll(patientId, skipVisitId);
  while (s.step()) {
    // The amended plan is null when the note has no amendment or it is not on this device, and the
    // written plan is used. An amendment whose plan is stored as empty text counts as blank: the
    // walk goes on to an older note and does not bring back the plan that was replaced.
    std::string plan = s.isNull(1) ? s.text(0) : s.text(1);
    if (!isBlank(plan)) return plan;
  }
  return std::nullopt;
}

// --- Completing a consultation ---

std::optional<std::int64_t> ClinicalService::priceOf(const std::string& serviceId, const Visit& visit) {
  // The visit's own schedule comes first, then the first self-pay schedule in the list; with
  // neither there is no price. The offset is added to the time itself: at 60 minutes, 23:30 UTC is
  // priced as 00:30 the next day.
  std::optional<std::string> scheduleId = visit.tariffScheduleId;
  if (!scheduleId) {
    for (const TariffSchedule& s : controlPlane_.tariffSchedules()) {
      if (s.kind == "self_pay") {
        scheduleId = s.scheduleId;
        break;
      }
    }
  }
  if (!scheduleId) return std::nullopt;
  // The facility's own calendar day, read from a UTC time shifted by the offset.
  return controlPlane_.priceFor(serviceId, *scheduleId, now_() + std::chrono::minutes(utcOffsetMinutes_));
}

std::optional<CatalogService> ClinicalService::consultationServiceFor(const Visit& visit) {
  std::vector<CatalogService> consultation;
  for (CatalogService& s : controlPlane_.services()) {
    if (s.module == "consultation") consultation.push_back(std::move(s));
  }
  if (consultation.empty()) return std::nullopt;
  const std::string department = upperCase(visit.departmentCode);
  std::vector<CatalogService> candidates;
  // Case is ignored. A service without a department matches only a visit whose department code is
  // empty.
  for (const CatalogService& s : consultation) {
    if (upperCase(s.department.value_or("")) == department) candidates.push_back(s);
  }
  // Only when no service fits the department are all consultation services considered. A
  // department whose services have no price does not fall back to the others.
  if (candidates.empty()) candidates = consultation;

  std::optional<std::size_t> best;
  std::int64_t bestPrice = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::optional<std::int64_t> price = priceOf(candidates[i].serviceId, visit);
    // Picks the cheapest positive price. With prices of none, 5000, 0 and 3000 the last is chosen;
    // on a tie the earlier service stays, because the comparison is strict.
    if (price && *price > 0 && (!best || *price < bestPrice)) {
      best = i;
      bestPrice = *price;
    }
  }
  // With no positive price the first candidate is returned; the list cannot be empty here.
  // isBillable then prices that service again and answers false.
  return candidates[best.value_or(0)];
}

bool ClinicalService::isBillable(const Visit& visit) {
  const std::optional<CatalogService> service = consultationServiceFor(visit);
  if (!service) return false;
  const std::optional<std::int64_t> price = priceOf(service->serviceId, visit);
  return price && *price > 0;
}

CompletedConsultation ClinicalService::completeConsultation(const std::string& visitId, const Actor& actor,
                                                            const std::string& outcome) {
  if (!isOutcome(outcome)) throw ClinicalRefused("\"" + outcome + "\" is not an outcome of a consultation.");
  const Visit visit = openVisit(visitId);
  // The ward round writes on the stay's visit for as long as the stay lasts.
  if (visit.type == "admission") {
    throw ClinicalRefused("An admission's visit closes when the patient is discharged, on the ward chart.");
  }
  const std::vector<NoteWithHistory> notes = notesOfVisit(visitId);
  const std::optional<CatalogService> service = consultationServiceFor(visit);
  // True implies that service is set, which the transaction below depends on when it dereferences
  // it.
  const bool billable = service && isBillable(visit);
  // Asks only that a note exists; the rule about a coded diagnosis is applied in writeNote and
  // amendNote.
  if (billable && notes.empty()) {
    throw ClinicalRefused("Write the consultation note, with its diagnosis, before completing a billable consultation.",
                          {{"note", "Write the note first."}});
  }

  return db_.transaction([&] {
    CompletedConsultation done;
    if (billable) {
      const std::vector<Charge> charges = billing_.chargesOf(visitId);
      // A cancelled charge, or one for another service, does not count as charged, so the
      // consultation charge is raised.
      const bool charged = std::any_of(charges.begin(), charges.end(), [&](const Charge& c) {
        return c.serviceId == service->serviceId && c.status != "cancelled";
      });
      if (!charged) {
        // notes is not empty here, since a billable visit without one was refused above. The cause
        // is the newest note's original event, even if that note has been amended.
        done.charge = billing_.raiseCharge(visitId, service->serviceId, actor, 1, std::nullopt,
                                           notes.back().note.writtenEventId);
        done.events = done.charge->events;
      }
    }
    // Completed last, so the charge is raised while the visit is still open and its events precede
    // the completion in the result.
    done.events.push_back(visits_.complete(visitId, actor, outcome));
    return done;
  });
}

}  // namespace morvanta::clinical
