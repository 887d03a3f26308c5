#pragma once

// One stock count as a full page: in counting mode the quantities found on
// the shelf are typed and saved; in review mode the differences, their value
// at cost and their explanations are shown and the count signed off. A
// closed count opens in review with nothing to change.

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auth/effective_permissions.h"
#include "features/pharmacy/engine_pharmacy_model.h"

class QLineEdit;
class QVBoxLayout;

namespace morvanta::inline pharmacy {

class CountPage : public QWidget {
  Q_OBJECT
 public:
  // true after a sign-off, none after an abandon, false from the back button.
  using Closed = std::function<void(std::optional<bool>)>;
  CountPage(EnginePharmacyModel& model, StockCount count, std::string storeName, EffectivePermissions permissions,
            Closed closed, QWidget* parent = nullptr);

  bool review() const { return review_; }
  const std::vector<CountLine>& lines() const { return lines_; }
  const std::optional<PharmacyError>& error() const { return error_; }
  const std::optional<std::string>& saved() const { return saved_; }
  void setReview(bool review);
  void load();
  void save();
  void signOff();
  void abandon();

 private:
  bool open() const { return count_.status == "open"; }
  void redraw();
  void close(std::optional<bool> result);
  QLineEdit* fieldOf(std::vector<std::pair<std::string, QLineEdit*>>& fields, const std::string& batchId,
                     const QString& key, const QString& text);

  EnginePharmacyModel& model_;
  StockCount count_;
  std::string storeName_;
  EffectivePermissions permissions_;
  Closed closed_;
  bool review_;
  std::vector<CountLine> lines_;
  // Made the first time a batch is loaded, kept with what was typed.
  std::vector<std::pair<std::string, QLineEdit*>> counted_;
  std::vector<std::pair<std::string, QLineEdit*>> explained_;
  std::optional<PharmacyError> error_;
  std::optional<std::string> saved_;
  bool done_ = false;
  QVBoxLayout* column_;
};

}  // namespace morvanta::pharmacy
