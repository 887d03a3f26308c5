#pragma once

// Steps of a form in one row, and the small count badge a panel title bears.

#include <QLabel>
#include <QString>
#include <QWidget>

#include <vector>

class QAbstractButton;

namespace morvanta::inline ui {

// Each step's number in a circle and its title; the current one underlined
// and bold, earlier ones drawn as done and tappable, later ones greyed.
class Stepper : public QWidget {
  Q_OBJECT
 public:
  // Each step's button is named the prefix followed by its index.
  Stepper(std::vector<QString> titles, const QString& keyPrefix, QWidget* parent = nullptr);
  void setCurrent(int step);
  int current() const { return current_; }
  QAbstractButton* step(int index) const;

 signals:
  // Only for a step before the current one.
  void tapped(int step);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Each step's part of the row's width.
  void shareRow();
  // Each step's text, cut with an ellipsis to its button's width.
  void fitTexts();
  std::vector<QAbstractButton*> steps_;
  // Each step's width for its title in bold on one line, in the face it was made with.
  std::vector<int> oneLine_;
  int current_ = 0;
};

// A number on a small filled pill.
class CountBadge : public QLabel {
  Q_OBJECT
 public:
  explicit CountBadge(int count, QWidget* parent = nullptr);
};

}  // namespace morvanta::ui
