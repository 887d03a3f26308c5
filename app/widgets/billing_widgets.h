#pragma once

// Money on screen: a labelled amount line, the amount field, and the
// authoriser choice of refund, void and write-off forms.

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "host/facility_branding.h"

class QLabel;

namespace morvanta::inline ui {

class NairaText;
class UnitField;

class MoneyLine : public QWidget {
  Q_OBJECT
 public:
  MoneyLine(const QString& label, std::int64_t kobo, bool strong = false, std::optional<Argb> colour = std::nullopt,
            std::optional<Argb> negativeColour = std::nullopt, const std::optional<QString>& key = std::nullopt,
            QWidget* parent = nullptr);
  NairaText* amount() const { return amount_; }

 private:
  NairaText* amount_;
};

// A labelled amount field with "₦ " before the text; each change reports
// the amount in kobo, or none for a blank or unreadable text.
class NairaField : public QWidget {
  Q_OBJECT
 public:
  using OnChange = std::function<void(std::optional<std::int64_t>)>;
  NairaField(const QString& label, const std::optional<QString>& error = std::nullopt, OnChange onChange = {},
             bool autofocus = false, const std::optional<QString>& key = std::nullopt, QWidget* parent = nullptr);
  UnitField* edit() const { return edit_; }
  void setError(const std::optional<QString>& error);
  std::optional<std::int64_t> kobo() const;

 private:
  UnitField* edit_;
  QLabel* error_;
};

class AuthoriserDropdown : public QWidget {
  Q_OBJECT
 public:
  AuthoriserDropdown(const std::vector<StaffUser>& authorisers, const std::optional<std::string>& chosen,
                     std::function<void(const std::string&)> onChange, const std::optional<QString>& error,
                     const QString& key, QWidget* parent = nullptr);
  QComboBox* combo() const { return combo_; }

 private:
  QComboBox* combo_;
};

}  // namespace morvanta::ui
