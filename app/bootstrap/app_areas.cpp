#include "bootstrap/app_areas.h"

#include <utility>

#include "features/billing/billing_wiring.h"
#include "features/consulting/consulting_wiring.h"
#include "features/dashboard/dashboard_wiring.h"
#include "features/documents/documents_wiring.h"
#include "features/equipment/equipment_wiring.h"
#include "features/feedback/feedback_wiring.h"
#include "features/finance/finance_wiring.h"
#include "features/hmo/hmo_wiring.h"
#include "features/immunisation/immunisation_wiring.h"
#include "features/incidents/incidents_wiring.h"
#include "features/lab/lab_wiring.h"
#include "features/maternity/maternity_wiring.h"
#include "features/messages/messages_wiring.h"
#include "features/patients/patients_wiring.h"
#include "features/pharmacy/pharmacy_wiring.h"
#include "features/printing/printing_wiring.h"
#include "features/radiology/radiology_wiring.h"
#include "features/reception/reception_wiring.h"
#include "features/registers/registers_wiring.h"
#include "features/reports/reports_wiring.h"
#include "features/staff/staff_wiring.h"
#include "features/system/system_wiring.h"
#include "features/theatre/theatre_wiring.h"
#include "features/wards/wards_wiring.h"

namespace morvanta {
namespace {

using AreaFactory = std::unique_ptr<AppArea> (*)(const WindowParts& parts);

// The window's areas, one line each, in the order their models are made in.
// An area's models are made by its constructor, or on first use; what one
// area takes from another it looks up in the directory when it needs it.
constexpr AreaFactory kAreas[] = {
    wireReports,
    wireDashboard,
    wireConsulting,
    wirePatients,
    wirePrinting,
    wireSystem,
    wireBilling,
    wireHmo,
    wireReception,
    wireLab,
    wireRadiology,
    wirePharmacy,
    wireWards,
    wireMaternity,
    wireTheatre,
    wireFinance,
    wireFeedback,
    wireIncidents,
    wireEquipment,
    wireDocuments,
    wireRegisters,
    wireStaff,
    wireImmunisation,
    wireMessages,
};

}  // namespace

AppAreas::AppAreas(EngineHost& host, EngineLoop& loop, EngineShellModel& model, std::function<Task<void>()> syncNow)
    : parts_{host, loop, model, *this, std::move(syncNow)} {
  for (AreaFactory make : kAreas) areas_.push_back(make(parts_));
}

}  // namespace morvanta
