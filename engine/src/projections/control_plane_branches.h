#pragma once

// The control-plane projector's branches, one family per source file.
#include "db/engine_database.h"
#include "events/event_envelope.h"

namespace morvanta::control_plane_branches {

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

}  // namespace morvanta::control_plane_branches
