#pragma once

// The laboratory's result pieces, shown the same wherever a request or a
// result appears: the flag of a value, a table of result lines, and the
// card of one request with its released result. They only display; the
// one action a card offers is the embedding screen's.

#include <QFrame>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lab/lab_flags.h"
#include "lab/lab_service.h"
#include "widgets/department_card.h"

namespace morvanta::inline lab {

// The flag's pill; for none an empty space of no size.
class FlagPill : public QWidget {
  Q_OBJECT
 public:
  explicit FlagPill(LabFlag flag, QWidget* parent = nullptr);
  LabFlag flag() const { return flag_; }

 private:
  LabFlag flag_;
};

// One row a line: name, value, flag and range; then, when a range is not
// yet reviewed, the note that says so.
class ResultLines : public QWidget {
  Q_OBJECT
 public:
  ResultLines(const std::vector<LabLine>& lines, bool compact, QWidget* parent = nullptr);

  struct Widths {
    int name, flag, range;
  };
  static constexpr Widths kFull{200, 120, 190};
  static constexpr Widths kCompact{160, 120, 150};
};

// One laboratory request and, once released, its result. The acknowledge
// action, when given, is offered while the critical result waits.
class ReleasedResultCard : public DepartmentCard {
  Q_OBJECT
 public:
  ReleasedResultCard(const LabRequestItem& item, const std::map<std::string, std::string>& staffNames,
                     std::function<void()> acknowledge = {}, QWidget* parent = nullptr);
};

}  // namespace morvanta::lab
