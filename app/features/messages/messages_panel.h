#pragma once

// A patient's messages on the profile, and the dialog in which staff pick a
// template and ask for it to be sent. The panel holds no state: the profile
// builds it anew from a fresh list after each reload.
#include <QFrame>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "communications/communication_service.h"
#include "widgets/form_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace morvanta::inline messages {

class EngineMessagesModel;

class MessagesPanel : public QFrame {
  Q_OBJECT
 public:
  // The messages in the order given; "Send a message" only when `canSend`.
  MessagesPanel(const std::vector<PatientMessage>& messages, bool canSend, std::function<void()> onSend,
                QWidget* parent = nullptr);
};

class SendMessageDialog : public FormDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 480;
  enum class State { loading, blocked, nothingToSend, ready };

  SendMessageDialog(EngineMessagesModel& model, std::string patientId, const QString& patientName,
                    QWidget* parent = nullptr);

  State state() const { return state_; }
  bool sent() const { return sent_; }
  const std::optional<std::string>& chosen() const { return chosen_; }
  void choose(const std::string& code);

 private:
  void load();
  void present(std::vector<MessageTemplate> templates, std::optional<std::string> whyNot);
  void showChosen();
  void save() override;

  EngineMessagesModel& model_;
  std::string patientId_;
  std::vector<MessageTemplate> templates_;
  std::optional<std::string> chosen_;
  std::optional<std::string> whyNot_;
  State state_ = State::loading;
  bool sent_ = false;

  QWidget* progress_;
  QWidget* body_;
  QLabel* whyNotLine_;
  QLabel* nothing_;
  QWidget* templateField_;
  QComboBox* templateBox_;
  QLabel* templateBody_;
  QWidget* amountField_;
  QLineEdit* amount_;
};

// Answers true when a message was asked for, false when closed without.
SendMessageDialog* showSendMessageDialog(QWidget* context, EngineMessagesModel& model, const std::string& patientId,
                                         const QString& patientName, std::function<void(bool)> answer);

}  // namespace morvanta::messages
