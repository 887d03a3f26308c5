#pragma once

#include <QFrame>

#include <map>

#include "navigation/shell_modules.h"
#include "host/facility_branding.h"

class QLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline ui {
class FacilityLogo;
}  // namespace morvanta::ui

namespace morvanta::inline shell {

// The modules down the left, under the facility's logo, name and motto.
class Sidebar : public QFrame {
  Q_OBJECT
 public:
  explicit Sidebar(QWidget* parent = nullptr);
  void refresh(const FacilityBranding& branding, const std::vector<SidebarEntry>& entries);
  // A narrow window keeps only the marks, each with its label as tooltip.
  void setRail(bool rail);
  bool isRail() const { return rail_; }
  // Its width in each form; the minimum is always the rail's, so that the
  // window may be made narrow before the shell turns it into one.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The entry of a module, when it is listed.
  QPushButton* entry(ModuleId id) const;

 signals:
  void activated(ModuleId id);

 private:
  void rebuildEntries();
  void updateEntries();
  QPushButton* newEntryButton(const SidebarEntry& e);
  QString entryText(const SidebarEntry& e) const;

  FacilityLogo* logo_;
  QWidget* names_;
  QLabel* name_;
  QLabel* motto_;
  QLabel* footMotto_;
  QVBoxLayout* entries_;
  QHBoxLayout* headerLayout_;
  std::map<ModuleId, QPushButton*> buttons_;
  std::vector<SidebarEntry> entriesShown_;
  bool hasMotto_ = false;
  bool rail_ = false;
};

// A one-character mark for each module.
QString iconGlyph(ModuleId id);

}  // namespace morvanta::shell
