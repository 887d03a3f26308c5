/*
 * Passes the maternity screens' requests on to whichever maternity service the host holds at that
 * moment. Writes go through act(), which first obtains the service and the signed-in actor and
 * then runs the given call with both. Reads test the service pointer themselves and fall back to a
 * fixed answer. Names, patient search and time come from other parts of the host, so each has its
 * own check or needs none.
 */
#include "features/maternity/engine_maternity_model.h"

#include "engine_link/host_changes.h"
#include "visits/local_day.h"

namespace morvanta::inline maternity {

// The host's changes are turned into this object's own signal through changes_, so screens connect
// to the model and need not know the host.
EngineMaternityModel::EngineMaternityModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

// The shared path of every write. Both helpers are given MaternityRefused as the refusal type, so
// a caller has one kind of refusal to handle for a closed database and for nobody signed in. The
// return type is deduced from the call, which is why this definition has to stand above the
// methods that use it.
template <class F>
auto EngineMaternityModel::act(F&& call) {
  MaternityService& s = openService<MaternityRefused>(service());
  const Actor who = signedInActor<MaternityRefused>(host_);
  return call(s, who);
}

// --- As the signed-in staff member ---

Booked EngineMaternityModel::book(const std::string& patientId, const PregnancyBooking& booking) {
  // Capturing by reference is fine here because act() runs the lambda before it returns. The actor
  // comes from the session, not from the caller, so a screen cannot name somebody else.
  return act([&](MaternityService& s, const Actor& who) { return s.book(patientId, who, booking); });
}

EventEnvelope EngineMaternityModel::recordContact(const std::string& pregnancyId, const AntenatalContactForm& form) {
  return act([&](MaternityService& s, const Actor& who) { return s.recordContact(pregnancyId, who, form); });
}

EventEnvelope EngineMaternityModel::recordPartograph(const std::string& pregnancyId,
                                                     const PartographExamination& examination) {
  return act([&](MaternityService& s, const Actor& who) { return s.recordPartograph(pregnancyId, who, examination); });
}

Delivered EngineMaternityModel::deliver(const std::string& pregnancyId, const DeliveryRecord& delivery) {
  return act([&](MaternityService& s, const Actor& who) { return s.deliver(pregnancyId, who, delivery); });
}

EventEnvelope EngineMaternityModel::recordPostnatal(const std::string& pregnancyId, const PostnatalContactForm& form) {
  return act([&](MaternityService& s, const Actor& who) { return s.recordPostnatal(pregnancyId, who, form); });
}

EventEnvelope EngineMaternityModel::close(const std::string& pregnancyId, const std::string& reason,
                                          const std::optional<std::string>& note) {
  return act([&](MaternityService& s, const Actor& who) { return s.close(pregnancyId, who, reason, note); });
}

// --- Reads ---

std::vector<PregnancyItem> EngineMaternityModel::clinic() {
  // An empty list can mean an empty clinic or a closed database; a screen that must tell the two
  // apart cannot do it from this answer. The same holds for the other lists below.
  return service() ? service()->clinic() : std::vector<PregnancyItem>{};
}

std::vector<PregnancyItem> EngineMaternityModel::inLabour() {
  return service() ? service()->inLabour() : std::vector<PregnancyItem>{};
}

std::vector<PregnancyItem> EngineMaternityModel::postnatal() {
  return service() ? service()->postnatal() : std::vector<PregnancyItem>{};
}

std::vector<PregnancyItem> EngineMaternityModel::pregnanciesOf(const std::string& patientId) {
  return service() ? service()->pregnanciesOf(patientId) : std::vector<PregnancyItem>{};
}

std::optional<PregnancyItem> EngineMaternityModel::pregnancy(const std::string& pregnancyId) {
  // Null here also covers the closed database, so it is no proof that the pregnancy does not
  // exist.
  return service() ? service()->pregnancy(pregnancyId) : std::nullopt;
}

std::vector<AntenatalContact> EngineMaternityModel::contactsOf(const std::string& pregnancyId) {
  return service() ? service()->contactsOf(pregnancyId) : std::vector<AntenatalContact>{};
}

std::vector<PartographEntry> EngineMaternityModel::partographOf(const std::string& pregnancyId) {
  return service() ? service()->partographOf(pregnancyId) : std::vector<PartographEntry>{};
}

std::optional<MaternityService::Closing> EngineMaternityModel::closingOf(const std::string& pregnancyId) {
  return service() ? service()->closingOf(pregnancyId) : std::nullopt;
}

std::optional<Delivery> EngineMaternityModel::deliveryOf(const std::string& pregnancyId) {
  return service() ? service()->deliveryOf(pregnancyId) : std::nullopt;
}

std::vector<PostnatalContact> EngineMaternityModel::postnatalOf(const std::string& pregnancyId) {
  return service() ? service()->postnatalOf(pregnancyId) : std::vector<PostnatalContact>{};
}

std::vector<std::int64_t> EngineMaternityModel::contactWeeks() {
  // Unlike the other lists this does not fall back to empty, so a dialog can still work out a next
  // contact date.
  return service() ? service()->contactWeeks() : defaultContactWeeks();
}

std::string EngineMaternityModel::today() {
  // The fallback passes an offset of 0. Around midnight it can differ from the facility's day: at
  // an offset of one hour, 23:30 UTC is already 00:30 on the next day there.
  return service() ? service()->localToday() : localDayOf(host_.clock().correctedNow(), 0);
}

Instant EngineMaternityModel::now() const { return host_.clock().correctedNow(); }

std::map<std::string, std::string> EngineMaternityModel::staffNames() {
  ControlPlane* plane = host_.services().controlPlane.get();
  // The control plane may be absent, and the map is then empty, so callers have to cope with a
  // user id that has no name.
  return plane ? plane->namesByUserId() : std::map<std::string, std::string>{};
}

std::vector<PatientSummary> EngineMaternityModel::findPatients(const std::string& text) {
  // The search depends on the registry and not on the maternity service, so it tests that pointer
  // instead.
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  return registry->search(text, kSearchLimit, "active");
}

}  // namespace morvanta::maternity
