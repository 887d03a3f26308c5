/*
 * Builds the messages area and lends its model to the patient profile.
 */
#include "features/messages/messages_wiring.h"

#include "features/messages/engine_messages_model.h"
#include "features/patients/patient_profile_screen.h"

namespace morvanta::inline messages {

// Defined here because the header only forward-declares the model's type.
MessagesArea::~MessagesArea() = default;

void MessagesArea::addProfileTabs(ProfileModels& models, AppShell&) { models.messages = &model(); }

std::unique_ptr<AppArea> wireMessages(const WindowParts& parts) { return std::make_unique<MessagesArea>(parts); }

}  // namespace morvanta::messages
