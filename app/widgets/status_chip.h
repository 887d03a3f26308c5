#pragma once

// A status as a small rounded chip: the colour's label on its 14% tint, the
// text 35% toward black. The queue, the appointments, the patient's visits and
// the doctor's queue show their statuses this way.

#include <QLabel>
#include <QString>

#include "host/facility_branding.h"

namespace morvanta::inline ui {

class QueueStatusChip : public QLabel {
  Q_OBJECT
 public:
  QueueStatusChip(const QString& label, Argb colour, QWidget* parent = nullptr);
};

}  // namespace morvanta::ui
