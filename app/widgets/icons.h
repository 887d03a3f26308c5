#pragma once

// Icons drawn in any colour: a few marks painted as shapes (the fonts on the
// machine have no emoji), or any glyph the body fonts carry.

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>

namespace morvanta::inline ui {

enum class Mark {
  none, info, lock, errorOutline, hourglass, verified, people, checkCircle, personSearch, qrScanner, dot, search, bell, printer, paperclip, clock,
  document, addImage, calendar,
};

struct Icon {
  Mark mark = Mark::none;
  QString glyph;  // used when mark is none

  static Icon of(Mark m) { return Icon{m, {}}; }
  static Icon text(QString g) { return Icon{Mark::none, std::move(g)}; }
  bool empty() const { return mark == Mark::none && glyph.isEmpty(); }
};

QPixmap iconPixmap(const Icon& icon, const QColor& colour, int size);
QIcon coloured(const Icon& icon, const QColor& colour, int size);
// A fixed-size label showing the icon; nothing shown for an empty icon.
QLabel* iconLabel(const Icon& icon, const QColor& colour, int size);

}  // namespace morvanta::ui
