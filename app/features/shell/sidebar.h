#pragma once

#include <QFrame>

#include <map>

#include "bootstrap/shell_modules.h"
#include "host/facility_branding.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvanta {

class FacilityLogo;

// The modules down the left, under the facility's logo, name and motto.
class Sidebar : public QFrame {
  Q_OBJECT
 public:
  explicit Sidebar(QWidget* parent = nullptr);
  void refresh(const FacilityBranding& branding, const std::vector<SidebarEntry>& entries);

  // The entry of a module, when it is listed.
  QPushButton* entry(ModuleId id) const;

 signals:
  void activated(ModuleId id);

 private:
  FacilityLogo* logo_;
  QLabel* name_;
  QLabel* motto_;
  QLabel* footMotto_;
  QVBoxLayout* entries_;
  std::map<ModuleId, QPushButton*> buttons_;
};

// A one-character mark for each module.
QString iconGlyph(ModuleId id);

}  // namespace morvanta
