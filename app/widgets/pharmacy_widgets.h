#pragma once

#include <QFrame>

#include <functional>

#include "host/facility_branding.h"
#include "widgets/icons.h"

namespace morvanta {

// A headline count: a coloured square with the icon beside the value and
// its label; with a tap callback the card runs it when pressed.
class PharmacyFigure : public QFrame {
  Q_OBJECT
 public:
  PharmacyFigure(const QString& label, const QString& value, Icon icon, Argb colour, std::function<void()> onTap,
                 const QString& key, QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

}  // namespace morvanta
