#include "host/engine_projectors.h"

#include "billing/billing_projector.h"
#include "claims/claims_projector.h"
#include "clinical/clinical_projector.h"
#include "communications/communications_area.h"
#include "control_plane/control_plane_projector.h"
#include "finance/finance_projector.h"
#include "governance/equipment_projector.h"
#include "governance/feedback_projector.h"
#include "governance/incidents_projector.h"
#include "governance/library_projector.h"
#include "immunisation/immunisation_projector.h"
#include "lab/lab_projector.h"
#include "ledger/ledger_projector.h"
#include "maternity/maternity_projector.h"
#include "pharmacy/pharmacy_projector.h"
#include "portal/patient_portal_projector.h"
#include "radiology/radiology_projector.h"
#include "registers/registers_projector.h"
#include "registry/cards_projector.h"
#include "registry/patient_projector.h"
#include "sync/blob_store.h"
#include "sync/peer_directory.h"
#include "telemedicine/telemedicine_projector.h"
#include "theatre/theatre_projector.h"
#include "visits/visit_projector.h"
#include "wards/ward_projector.h"
#include "workforce/workforce_projector.h"

namespace morvanta {

std::vector<std::unique_ptr<Projector>> engineProjectors() {
  // The order is fixed: each projector goes in at its own place (the peer
  // directory first, then the control plane, then the patients).
  std::vector<std::unique_ptr<Projector>> all;
  all.push_back(std::make_unique<PeerDirectoryProjector>());
  // Device-local: which blobs the log refers to, for the missing-blob search.
  all.push_back(std::make_unique<BlobReferencesProjector>());
  all.push_back(std::make_unique<ControlPlaneProjector>());
  all.push_back(std::make_unique<PatientProjector>());
  all.push_back(std::make_unique<VisitProjector>());
  all.push_back(std::make_unique<BillingProjector>());
  all.push_back(std::make_unique<LedgerProjector>());
  all.push_back(std::make_unique<ClinicalProjector>());
  all.push_back(std::make_unique<PharmacyProjector>());
  all.push_back(std::make_unique<LabProjector>());
  all.push_back(std::make_unique<RadiologyProjector>());
  // Before maternity's place.
  all.push_back(std::make_unique<WardProjector>());
  all.push_back(std::make_unique<MaternityProjector>());
  all.push_back(std::make_unique<ImmunisationProjector>());
  // Before finance's place.
  all.push_back(std::make_unique<TheatreProjector>());
  all.push_back(std::make_unique<FinanceProjector>());
  all.push_back(std::make_unique<ClaimsProjector>());
  for (auto& made : communicationsArea().projectors()) all.push_back(std::move(made));
  all.push_back(std::make_unique<WorkforceProjector>());
  // After the workforce's place, before feedback's.
  all.push_back(std::make_unique<IncidentsProjector>());
  all.push_back(std::make_unique<FeedbackProjector>());
  all.push_back(std::make_unique<LibraryProjector>());
  all.push_back(std::make_unique<EquipmentProjector>());
  // After equipment's place.
  all.push_back(std::make_unique<TelemedicineProjector>());
  all.push_back(std::make_unique<PatientPortalProjector>());
  // After the patient portal's place, before the statutory registers'.
  all.push_back(std::make_unique<CardsProjector>());
  all.push_back(std::make_unique<RegistersProjector>());
  return all;
}

}  // namespace morvanta
