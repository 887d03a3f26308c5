// Facility settings, branding and print templates.
#include "core/errors.h"
#include "core/json.h"
#include "control_plane/control_plane_projector.h"
#include "control_plane/control_plane_projector_branches.h"
#include "control_plane/control_plane_upsert.h"

namespace morvanta::inline control_plane {

using P = ControlPlaneProjector;

// Settings and branding share one row, but each event brings only one of them. Since the upsert
// writes the whole row, the stored pair is read first and the document that was not passed is
// written back unchanged.
void ControlPlaneProjector::facilityDocument(EngineDatabase& db, const EventEnvelope& envelope,
                                             const std::optional<Json>& settings,
                                             const std::optional<Json>& branding) {
  // These stand when there is no row yet: if the first event brings settings, branding is stored
  // as "{}", which keeps its not-null column filled.
  std::string settingsText = "{}";
  std::string brandingText = "{}";
  {
    // The inner block ends the statement's life before the same row is written below.
    Statement stored = db.prepare("SELECT settings, branding FROM facility_settings WHERE id = 'facility'");
    if (stored.step()) {
      settingsText = stored.text(0);
      brandingText = stored.text(1);
    }
  }
  // Whole documents: the new one replaces the stored one, key by key nothing is kept.
  if (settings) settingsText = dumpJson(*settings);
  if (branding) brandingText = dumpJson(*branding);
  control_plane_branches::upsert(db, "facility_settings", std::string("facility"), settingsText, brandingText,
                                 timeOf(envelope));
}

namespace control_plane_branches {

// Passing nullopt for the other document means "keep what is stored", not "clear it".
void settingsChanged(EngineDatabase& db, const EventEnvelope& e) {
  P::facilityDocument(db, e, P::document(e.payload(), "settings"), std::nullopt);
}

void brandingChanged(EngineDatabase& db, const EventEnvelope& e) {
  P::facilityDocument(db, e, std::nullopt, P::document(e.payload(), "branding"));
}

// The document type is the table's key, so there is one template for each type and publishing
// replaces it. The version is stored but not compared with the stored one here.
void templatePublished(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::optional<std::string> documentType = P::text(p, "document_type");
  if (!documentType) throw TypeError("facility.template_published carries no document_type");
  // The argument of value_or is worked out even when template_blob is present, so the check for an
  // empty list is needed each time: front() on an empty list is undefined.
  std::string blob = P::text(p, "template_blob").value_or(e.blobRefs().empty() ? "" : e.blobRefs().front());
  upsert(db, "templates", *documentType, blob, P::whole(p, "version").value_or(1),
         P::text(p, "engine").value_or("html"), P::timeOf(e));
}

}  // namespace control_plane_branches
}  // namespace morvanta::control_plane
