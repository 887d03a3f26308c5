// The portal's catalogues of wards and their beds, theatre procedures and the
// rooms they are done in, and the HMO schemes with their enrollee lists.
#include "db/schema.h"

namespace morvanta::inline control_plane {

void declareWardAndHmoTables(Schema& schema) {
  schema.declare({"hmo_schemes",
                  {textNotNull("scheme_id"), textNotNull("name"), text("code"), text("tariff_schedule_id"),
                   flag("active", 1), textNotNull("detail"), textNotNull("updated_at")},
                  {"scheme_id"},
                  {}});

  schema.declare({"hmo_enrollees",
                  {textNotNull("enrollee_id"), textNotNull("scheme_id"), textNotNull("enrollee_number"),
                   text("patient_name"), text("patient_phone"), text("hospital_number"), text("valid_from"),
                   text("valid_to"), flag("active", 1), textNotNull("updated_at")},
                  {"enrollee_id"},
                  {}});

  schema.declare({"wards",
                  {textNotNull("ward_id"), textNotNull("code"), textNotNull("name"), textNotNull("kind"),
                   text("bed_service_id"), withDefault(integerNotNull("deposit_kobo"), "0"),
                   withDefault(integerNotNull("review_hours"), "24"), flag("active", 1), textNotNull("updated_at")},
                  {"ward_id"},
                  {}});

  // Beds carry no time of their own: the ward event that last listed a bed wrote it.
  schema.declare({"ward_beds",
                  {textNotNull("bed_id"), textNotNull("ward_id"), textNotNull("label"),
                   withDefault(integerNotNull("position"), "0"), flag("in_use", 1)},
                  {"bed_id"},
                  {}});

  schema.declare({"procedures",
                  {textNotNull("procedure_id"), textNotNull("code"), textNotNull("name"), text("service_id"),
                   textNotNull("category"), flag("needs_anaesthetist", 1),
                   withDefault(textNotNull("default_consumables"), "'[]'"), flag("active", 1),
                   textNotNull("updated_at")},
                  {"procedure_id"},
                  {}});

  schema.declare({"theatres",
                  {textNotNull("theatre_id"), textNotNull("name"), textNotNull("kind"), text("store_id"),
                   flag("active", 1), textNotNull("updated_at")},
                  {"theatre_id"},
                  {}});
}

}  // namespace morvanta::control_plane
