#include "widgets/guarded_call.h"

#include <QtGlobal>

#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {

void FormErrors::show(const Refused& refused) {
  clear();
  if (line_) line_->setError(QString::fromStdString(refused.what()));
  for (const auto& [field, message] : refused.fields()) {
    auto it = fields_.find(field);
    if (it != fields_.end()) it->second(QString::fromStdString(message));
  }
}

void FormErrors::showSentence(const QString& sentence) {
  clear();
  if (line_) line_->setError(sentence);
}

void FormErrors::clear() {
  if (line_) line_->setError(std::nullopt);
  for (auto& [field, setter] : fields_) setter(std::nullopt);
}

namespace guarded_detail {

std::optional<std::string> attempt(const std::function<void()>& handler) {
  try {
    handler();
    return std::nullopt;
  } catch (...) {
    return failureText(std::current_exception());
  }
}

void showFailure(QWidget* owner, const std::function<void(const QString&)>& failed, const std::string& text) {
  qWarning("morvanta: %s", text.c_str());
  if (failed) {
    failed(QString::fromStdString(text));
  } else if (owner) {
    Snackbar::show(owner, QString::fromStdString(text));
  }
}

void showRefusal(QWidget* owner, FormErrors* form, const std::function<void(const Refused&)>& refused,
                 const std::function<void(const QString&)>& failed, const Refused& refusal) {
  if (refused) {
    refused(refusal);
  } else if (form) {
    form->show(refusal);
  } else {
    showFailure(owner, failed, refusal.what());
  }
}

}  // namespace guarded_detail

}  // namespace morvanta
