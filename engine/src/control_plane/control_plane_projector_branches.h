#pragma once

// The control-plane projector's branches, one family per source file.
#include "db/engine_database.h"
#include "events/event_envelope.h"

namespace morvanta::inline control_plane::control_plane_branches {

// Staff users, credentials and roles.
void userUpserted(EngineDatabase& db, const EventEnvelope& e);
void credentialsChanged(EngineDatabase& db, const EventEnvelope& e);
void userDisabled(EngineDatabase& db, const EventEnvelope& e);
void roleUpserted(EngineDatabase& db, const EventEnvelope& e);
void roleRetired(EngineDatabase& db, const EventEnvelope& e);
// Sets the device's PIN counters aside before a reset and puts them back after the replay.
void keepPinCounters(EngineDatabase& db);
void restorePinCounters(EngineDatabase& db);

// Facility settings, branding and print templates.
void settingsChanged(EngineDatabase& db, const EventEnvelope& e);
void brandingChanged(EngineDatabase& db, const EventEnvelope& e);
void templatePublished(EngineDatabase& db, const EventEnvelope& e);

// Services and tariffs, the formulary, stores, suppliers, laboratory tests,
// imaging studies and outside providers.
void serviceUpserted(EngineDatabase& db, const EventEnvelope& e);
void tariffScheduleUpserted(EngineDatabase& db, const EventEnvelope& e);
void tariffPublished(EngineDatabase& db, const EventEnvelope& e);
void drugUpserted(EngineDatabase& db, const EventEnvelope& e);
void storeUpserted(EngineDatabase& db, const EventEnvelope& e);
void supplierUpserted(EngineDatabase& db, const EventEnvelope& e);
void labTestUpserted(EngineDatabase& db, const EventEnvelope& e);
void imagingStudyUpserted(EngineDatabase& db, const EventEnvelope& e);
void externalProviderUpserted(EngineDatabase& db, const EventEnvelope& e);

// Wards and beds, procedures and theatres, HMO schemes and enrollees.
void wardUpserted(EngineDatabase& db, const EventEnvelope& e);
void procedureUpserted(EngineDatabase& db, const EventEnvelope& e);
void theatreUpserted(EngineDatabase& db, const EventEnvelope& e);
void hmoSchemeUpserted(EngineDatabase& db, const EventEnvelope& e);
void hmoEnrolleeUpserted(EngineDatabase& db, const EventEnvelope& e);

// Diagnoses and disease surveillance, the immunisation schedule, maternity
// services, approval rules, petty cash and the ledger's accounts.
void icd10Upserted(EngineDatabase& db, const EventEnvelope& e);
void notifiableConditionsSet(EngineDatabase& db, const EventEnvelope& e);
void maternityServicesSet(EngineDatabase& db, const EventEnvelope& e);
void immunisationScheduleSet(EngineDatabase& db, const EventEnvelope& e);
void approvalRulesSet(EngineDatabase& db, const EventEnvelope& e);
void pettyCashSet(EngineDatabase& db, const EventEnvelope& e);
void accountUpserted(EngineDatabase& db, const EventEnvelope& e);
// Forgets when the schedule and the approval rules were last set: reset
// empties their tables, and the replay sets them again.
void forgetSetTimes(EngineDatabase& db);

}  // namespace morvanta::control_plane::control_plane_branches
