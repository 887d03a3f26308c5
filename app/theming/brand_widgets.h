#pragma once

// The facility's logo boxes and the brand panel of the sign-in and lock screens.

#include <QImage>
#include <QWidget>

#include "host/facility_branding.h"

class QLabel;

namespace morvanta::inline ui {

// A rounded square showing the logo, else the facility's initials ("F" when
// there are none). The sidebar's kind keeps the primary colour for an unnamed
// facility and sits on a tint of it; the plain kind is white and turns navy.
class FacilityLogo : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { plain, sidebar };
  FacilityLogo(Kind kind, int size, QWidget* parent = nullptr);
  void setBranding(const FacilityBranding& branding);

  // What the box shows without a logo image.
  const QString& initialsShown() const { return initials_; }
  bool showsImage() const { return !image_.isNull(); }
  QSize sizeHint() const override { return QSize(size_, size_); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Kind kind_;
  int size_;
  QImage image_;
  bool logoUnreadable_ = false;
  QString initials_;
  Argb colour_ = FacilityBranding::kDefaultColour;
};

// 380 wide, the left side of the sign-in and lock screens.
class FacilityBrandPanel : public QWidget {
  Q_OBJECT
 public:
  FacilityBrandPanel(QString headline, QString body, QWidget* parent = nullptr);
  void setBranding(const FacilityBranding& branding);

  QString nameLine() const;
  QString lineUnder() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FacilityLogo* logo_;
  QLabel* name_;
  QLabel* under_;
  QLabel* headline_;
  QLabel* body_;
  QLabel* quote_;
  Argb base_ = FacilityBranding::kDefaultColour;
};

// "MORVANTA HOSPITAL SYSTEM" style line shown for an unnamed facility.
inline constexpr const char* kProductTagline = "HOSPITAL INFORMATION SYSTEM";
inline constexpr const char* kProductLine = "Morvanta v0.1.0+1";

}  // namespace morvanta::ui
