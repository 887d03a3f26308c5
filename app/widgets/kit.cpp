#include "widgets/kit.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/format.h"
#include "shell/status_colours.h"
#include "theming/theme.h"

namespace morvanta::inline ui {

QString rgbaOf(Argb colour, double opacity) {
  return QString("rgba(%1, %2, %3, %4)")
      .arg((colour >> 16) & 0xFF)
      .arg((colour >> 8) & 0xFF)
      .arg(colour & 0xFF)
      .arg(opacity, 0, 'f', 2);
}

// --- ElidedLabel ---

ElidedLabel::ElidedLabel(QString text, QWidget* parent) : ElidedLabel(std::move(text), 1, parent) {}

ElidedLabel::ElidedLabel(QString text, int lines, QWidget* parent) : QLabel(parent), lines_(std::max(lines, 1)) {
  setTextFormat(Qt::PlainText);
  if (lines_ == 1) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  } else {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  linesWidth_ = -1;
  setText(text);
  setToolTip(text);
  updateGeometry();
  update();
}

const QStringList& ElidedLabel::linesAt(int width) const {
  if (width == linesWidth_ && logicalDpiY() == linesDpi_ && font() == linesFont_) return shown_;
  linesWidth_ = width;
  linesDpi_ = logicalDpiY();
  linesFont_ = font();
  shown_.clear();
  QStringList& out = shown_;
  const QFontMetrics metrics = fontMetrics();
  if (lines_ == 1) {
    out.push_back(metrics.elidedText(full_, Qt::ElideRight, width));
    return out;
  }
  // Word-wrapped between words only; the last line allowed takes the rest
  // of the text and is cut. A word wider than the line is cut with "…"
  // rather than broken, and ends what is shown: half a word on one line and
  // its end on the next reads as two words.
  QString text = full_;
  text.replace('\n', QChar::LineSeparator);
  QTextLayout layout(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1));
    const QString piece = text.mid(line.textStart(), line.textLength()).trimmed();
    if (out.size() + 1 == lines_ || metrics.horizontalAdvance(piece) > width) {
      out.push_back(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
      break;
    }
    out.push_back(piece);
  }
  layout.endLayout();
  if (out.isEmpty()) out.push_back(QString());
  return out;
}

QString ElidedLabel::shownText() const { return linesAt(contentsRect().width()).join('\n'); }

QSize ElidedLabel::minimumSizeHint() const {
  if (lines_ == 1) return QSize(0, QLabel::minimumSizeHint().height());
  return QSize(0, fontMetrics().lineSpacing());
}

QSize ElidedLabel::sizeHint() const {
  if (lines_ == 1) return QLabel::sizeHint();
  const int wide = std::min(fontMetrics().horizontalAdvance(full_), 400);
  return QSize(wide, heightForWidth(wide));
}

int ElidedLabel::heightForWidth(int width) const {
  if (lines_ == 1) return QLabel::heightForWidth(width);
  const QMargins m = contentsMargins();
  const int shown = static_cast<int>(linesAt(width - m.left() - m.right()).size());
  return shown * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  if (lines_ == 1) {
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shownText());
    return;
  }
  QRect row = contentsRect();
  row.setHeight(fontMetrics().lineSpacing());
  for (const QString& line : linesAt(contentsRect().width())) {
    p.drawText(row, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, line);
    row.translate(0, fontMetrics().lineSpacing());
  }
}

ElidedButton::ElidedButton(QString text, QWidget* parent) : QPushButton(parent), full_(std::move(text)) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setToolTip(full_);
  setStyleSheet("QPushButton { background: transparent; color: " + hexOf(status::blue) + "; border: none; padding: 2px 0;"
                " text-align: left; font-weight: 600; } QPushButton:hover { text-decoration: underline; }");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setText(full_);
}

QSize ElidedButton::sizeHint() const {
  // The whole name's width rounded up: rounded to the nearest it can fall a fraction short
  // of what the name needs, and the name is cut by its last letters though there is room.
  const int whole = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
  return {whole + 8, QPushButton::sizeHint().height()};
}

QSize ElidedButton::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QString(3, 'M')), sizeHint().height()}; }

void ElidedButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - 8)));
}

QFont tabularFont(int pixelSize, int weight) {
  QFont f = monoFont(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

// --- FlowLayout ---

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setSpacing(spacing);
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  // One row when there is room; the height follows heightForWidth.
  int width = 0, height = 0;
  for (QLayoutItem* item : items_) {
    width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  int x = area.x(), y = area.y(), rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    // An item wider than the whole row takes the row's width.
    QSize hint = item->sizeHint();
    hint.setWidth(std::max(std::min(hint.width(), area.width()), item->minimumSize().width()));
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + spacing();
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacing();
    rowHeight = std::max(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + contentsMargins().bottom();
}

// --- SegmentedControl ---

namespace {

// The chosen segment's label is set in bold, which Qt's size hint, measured in the
// plain font, does not allow for: a long label was cut at both ends once chosen.
// Every segment asks for the room of its bold label and of the chosen one's
// border, so choosing one moves nothing.
class SegmentButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override { return withBold(QPushButton::sizeHint()); }
  QSize minimumSizeHint() const override { return withBold(QPushButton::minimumSizeHint()); }

 private:
  QSize withBold(QSize size) const {
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const int more = QFontMetrics(bold).horizontalAdvance(text()) - fontMetrics().horizontalAdvance(text());
    constexpr int kBorder = 2;
    return {size.width() + std::max(0, more) + kBorder, size.height()};
  }
};

}  // namespace

SegmentedControl::SegmentedControl(std::vector<std::pair<std::string, QString>> options, QWidget* parent)
    : QFrame(parent) {
  setObjectName("segmented");
  // By a property, so that a screen may name the control by its key.
  setProperty("segmented", true);
  setStyleSheet(
      "QFrame[segmented=\"true\"] { background: " + hexOf(colour::wash) + "; border-radius: 8px; }"
      "QFrame[segmented=\"true\"] QPushButton { border: none; background: transparent; padding: 6px 14px;"
      " color: " + hexOf(status::slate) + "; }"
      "QFrame[segmented=\"true\"] QPushButton:checked { background: " + hexOf(colour::white) + "; color: " + hexOf(colour::ink) + "; font-weight: 600;"
      " border: 1px solid " + hexOf(colour::rule) + "; }");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(2);
  for (auto& [value, label] : options) {
    auto* b = new SegmentButton(label);
    b->setCheckable(true);
    b->setObjectName(QString::fromStdString("segment." + value));
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, v = value] {
      const bool moved = v != value_;
      setValue(v);
      if (moved) emit changed(value_);
    });
    buttons_.emplace_back(value, b);
  }
  if (!buttons_.empty()) setValue(buttons_.front().first);
}

void SegmentedControl::setValue(const std::string& value) {
  bool known = false;
  for (auto& [v, b] : buttons_) known = known || v == value;
  if (!known) return;
  value_ = value;
  for (auto& [v, b] : buttons_) b->setChecked(v == value_);
}

QAbstractButton* SegmentedControl::button(const std::string& value) const {
  for (auto& [v, b] : buttons_) {
    if (v == value) return b;
  }
  return nullptr;
}

// --- Chip ---

Chip::Chip(QString text, bool checkable, bool removable, QWidget* parent) : QFrame(parent), checkable_(checkable) {
  setObjectName("chip");
  // Styled by this mark, so that a chip may carry a name of its own.
  setProperty("kitChip", true);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(30);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, removable ? 6 : 12, 4);
  row->setSpacing(6);
  label_ = new QLabel(text);
  label_->setTextFormat(Qt::PlainText);
  row->addWidget(label_);
  if (removable) {
    auto* cross = new QPushButton("\u00D7");
    cross->setObjectName("chip.remove");
    cross->setFlat(true);
    cross->setFixedSize(18, 18);
    cross->setStyleSheet("QPushButton { border: none; padding: 0; background: transparent; color: " + hexOf(status::slate) + "; }");
    connect(cross, &QPushButton::clicked, this, &Chip::removed);
    row->addWidget(cross);
  }
  restyle();
}

QString Chip::text() const { return label_->text(); }

void Chip::setLeadingIcon(const Icon& icon) {
  auto* row = static_cast<QHBoxLayout*>(layout());
  QLabel* mark = iconLabel(icon, qColour(status::slate), 16);
  mark->setObjectName("chip.icon");
  row->insertWidget(0, mark, 0, Qt::AlignVCenter);
  row->setContentsMargins(8, 4, row->contentsMargins().right(), 4);
}

void Chip::setChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  restyle();
  emit toggled(checked_);
}

void Chip::mousePressEvent(QMouseEvent* event) {
  if (checkable_ && event->button() == Qt::LeftButton) setChecked(!checked_);
  QFrame::mousePressEvent(event);
}

void Chip::setOutline(const std::optional<QColor>& colour) {
  outline_ = colour;
  restyle();
}

void Chip::restyle() {
  const QString edge = outline_ ? "2px solid " + outline_->name() : checked_ ? "1px solid " + hexOf(status::blue) : "1px solid " + hexOf(colour::fieldBorder);
  setStyleSheet(checked_ ? "QFrame[kitChip=\"true\"] { background: " + rgbaOf(status::blue, 0.12) + "; border: " + edge +
                               "; border-radius: 14px; } QLabel { color: " + hexOf(colour::blueDeep) + "; font-weight: 600; }"
                         : "QFrame[kitChip=\"true\"] { background: " + hexOf(colour::white) + "; border: " + edge + "; border-radius: 14px; }");
}

// --- Snackbar ---

namespace {
const char* const kSnackbarName = "snackbar";
}

Snackbar::Snackbar(QWidget* window) : QLabel(window) {
  setObjectName(kSnackbarName);
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setStyleSheet("QLabel#snackbar { background: " + hexOf(colour::ink) + "; color: " + hexOf(colour::white) + "; border-radius: 8px; padding: 12px 18px; }");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  window->installEventFilter(this);
}

Snackbar* Snackbar::current(QWidget* anchor) {
  if (!anchor) return nullptr;
  for (Snackbar* s : anchor->window()->findChildren<Snackbar*>(kSnackbarName, Qt::FindDirectChildrenOnly)) {
    if (s->isVisible()) return s;
  }
  return nullptr;
}

Snackbar* Snackbar::show(QWidget* anchor, const QString& text) {
  if (!anchor) return nullptr;
  QWidget* window = anchor->window();
  if (Snackbar* old = current(anchor)) {
    old->hide();
    old->deleteLater();
  }
  auto* bar = new Snackbar(window);
  bar->setText(text);
  bar->place();
  bar->QLabel::show();
  bar->raise();
  QTimer::singleShot(kShownMs, bar, [bar] {
    bar->hide();
    bar->deleteLater();
  });
  return bar;
}

void Snackbar::place() {
  QWidget* window = parentWidget();
  const int width = std::min(560, window->width() - 48);
  setFixedWidth(std::max(width, 120));
  adjustSize();
  move((window->width() - this->width()) / 2, window->height() - height() - 24);
}

bool Snackbar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return false;
}

// --- GrowingTextEdit ---

GrowingTextEdit::GrowingTextEdit(int minLines, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), minLines_(std::max(1, minLines)), maxLines_(std::max(minLines, maxLines)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A form's field: Tab moves on to the next one rather than typing a tab.
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::fit);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &GrowingTextEdit::fit);
  fit();
}

int GrowingTextEdit::linesShown() const {
  // The lines the text takes at the current width, wrapped lines counted.
  int lines = 0;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
    lines += b.layout() ? std::max(1, b.layout()->lineCount()) : 1;
  }
  return std::clamp(lines, minLines_, maxLines_);
}

QSize GrowingTextEdit::sizeHint() const {
  // A style sheet's border and padding come as contents margins, which then
  // hold the frame; without one the style draws the frame alone.
  const QMargins m = contentsMargins();
  const int chrome = m.top() + m.bottom() > 0 ? m.top() + m.bottom() : 2 * frameWidth();
  const int height =
      linesShown() * fontMetrics().lineSpacing() + static_cast<int>(document()->documentMargin() * 2) + chrome;
  return QSize(QPlainTextEdit::sizeHint().width(), height);
}

bool GrowingTextEdit::event(QEvent* event) {
  const bool handled = QPlainTextEdit::event(event);
  // The theme's padding and font reach the field after it is made.
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    fit();
  }
  return handled;
}

void GrowingTextEdit::fit() {
  // Below its greatest height the field grows instead; a bar there would
  // only crowd a line that fits.
  setVerticalScrollBarPolicy(linesShown() < maxLines_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setFixedHeight(sizeHint().height());
  updateGeometry();
}

// --- UnitField ---

UnitField::UnitField(QString unit, bool leading, QWidget* parent)
    : QLineEdit(parent), unit_(std::move(unit)), leading_(leading) {
  fitMargins();
}

void UnitField::fitMargins() {
  // Room for the unit in the field's own face, whatever the style gave it.
  const int room = fontMetrics().horizontalAdvance(unit_) + 4;
  setTextMargins(leading_ ? room : 0, 0, leading_ ? 0 : room + 4, 0);
}

void UnitField::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) fitMargins();
}

void UnitField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter p(this);
  p.setFont(font());
  p.setPen(qColour(status::slate));
  const QRect area = rect().adjusted(13, 0, -12, 0);
  p.drawText(area, (leading_ ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, unit_);
}

// --- ImageViewer ---

ImageViewer::ImageViewer(QWidget* parent) : QWidget(parent) {
  setMinimumSize(120, 120);
  setCursor(Qt::OpenHandCursor);
}

void ImageViewer::setImage(QImage image) {
  image_ = std::move(image);
  fit();
}

void ImageViewer::fit() {
  fitted_ = true;
  if (image_.isNull() || width() <= 0 || height() <= 0) {
    zoom_ = 1.0;
    offset_ = {};
  } else {
    zoom_ = std::min(width() / double(image_.width()), height() / double(image_.height()));
    fittedZoom_ = zoom_;
    offset_ = QPointF((width() - image_.width() * zoom_) / 2, (height() - image_.height() * zoom_) / 2);
  }
  update();
}

void ImageViewer::zoomBy(double factor, QPointF about) {
  if (image_.isNull()) return;
  const double next = std::clamp(zoom_ * factor, std::min(least_, fittedZoom_), std::max(most_, fittedZoom_));
  // The image point under `about` stays under it.
  const QPointF imagePoint = (about - offset_) / zoom_;
  zoom_ = next;
  offset_ = about - imagePoint * zoom_;
  fitted_ = false;
  update();
}

void ImageViewer::setZoomLimits(double least, double most) {
  least_ = least;
  most_ = most;
}

void ImageViewer::panBy(QPointF delta) {
  offset_ += delta;
  fitted_ = false;
  update();
}

void ImageViewer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), qColour(colour::ink));
  if (image_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(offset_, QSizeF(image_.size()) * zoom_), image_);
}

void ImageViewer::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  zoomBy(std::pow(1.2, steps), event->position());
  event->accept();
}

void ImageViewer::mousePressEvent(QMouseEvent* event) {
  dragFrom_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void ImageViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  panBy(event->position() - dragFrom_);
  dragFrom_ = event->position();
}

void ImageViewer::mouseDoubleClickEvent(QMouseEvent*) { fit(); }

void ImageViewer::resizeEvent(QResizeEvent*) {
  if (fitted_) fit();
}

// --- DateTimePicker ---

QDateTime facilityClock(Instant at) {
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  if (const std::optional<int> offset = facilityUtcOffset()) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, *offset * 60);
  }
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

QDateTime facilityClock(QDate day, QTime time) {
  if (const std::optional<int> offset = facilityUtcOffset()) return QDateTime(day, time, Qt::OffsetFromUTC, *offset * 60);
  return QDateTime(day, time, Qt::LocalTime);
}

Instant instantOfClock(const QDateTime& at) { return Instant(std::chrono::milliseconds(at.toMSecsSinceEpoch())); }

DateTimePicker::DateTimePicker(QDateTime initial, QWidget* parent) : QDialog(parent), initial_(initial) {
  setObjectName("dateTimePicker");
  setWindowTitle("Choose the date and time");
  auto* column = new QVBoxLayout(this);
  steps_ = new QStackedWidget;
  calendar_ = new QCalendarWidget;
  calendar_->setObjectName("picker.calendar");
  calendar_->setSelectedDate(initial.date());
  steps_->addWidget(calendar_);

  auto* timePage = new QWidget;
  auto* timeColumn = new QVBoxLayout(timePage);
  dayLine_ = new QLabel;
  dayLine_->setObjectName("picker.day");
  time_ = new QLineEdit(initial.time().toString("HH:mm"));
  time_->setObjectName("picker.time");
  time_->setInputMask("99:99");
  time_->setFont(tabularFont(16));
  timeColumn->addWidget(dayLine_);
  timeColumn->addWidget(time_);
  auto* buttons = new QHBoxLayout;
  auto* back = new QPushButton("Change the date");
  auto* ok = new QPushButton("OK");
  ok->setObjectName("picker.ok");
  ok->setProperty("filled", true);
  buttons->addWidget(back);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  timeColumn->addLayout(buttons);
  timeColumn->addStretch(1);
  steps_->addWidget(timePage);
  column->addWidget(steps_);
  // Return after the time is typed takes it; else the dialog gives it to its first button,
  // Change the date. Only a button already in the dialog can be made its default.
  ok->setDefault(true);

  connect(calendar_, &QCalendarWidget::activated, this, &DateTimePicker::pickDay);
  connect(calendar_, &QCalendarWidget::clicked, this, &DateTimePicker::pickDay);
  connect(back, &QPushButton::clicked, this, [this] { steps_->setCurrentIndex(0); });
  connect(ok, &QPushButton::clicked, this, [this] {
    if (chosen().isValid()) accept();
  });
}

DateTimePicker::DateTimePicker(QDate initial, QDate first, QDate last, QWidget* parent)
    : DateTimePicker(QDateTime(initial, QTime(0, 0)), parent) {
  dayOnly_ = true;
  setWindowTitle("Choose the day");
  calendar_->setDateRange(first, last);
  calendar_->setSelectedDate(initial);
}

void DateTimePicker::pickDay(QDate day) {
  if (dayOnly_) {
    if (!day.isValid() || day < calendar_->minimumDate() || day > calendar_->maximumDate()) return;
    day_ = day;
    accept();
    return;
  }
  day_ = day;
  dayLine_->setText(day.toString("dddd, d MMMM yyyy"));
  steps_->setCurrentIndex(1);
  time_->setFocus();
}

bool DateTimePicker::choosingTime() const { return steps_->currentIndex() == 1; }

QDateTime DateTimePicker::chosen() const {
  if (dayOnly_) return day_.isValid() ? QDateTime(day_, QTime(0, 0)) : QDateTime();
  const QTime time = QTime::fromString(time_->text(), "HH:mm");
  if (!day_.isValid() || !time.isValid()) return {};
  // In the initial time's clock: setting the date and time keeps its zone.
  QDateTime chosen = initial_;
  chosen.setDate(day_);
  chosen.setTime(time);
  return chosen;
}

// --- PopupDialog ---

namespace {
std::set<PopupDialog*>& openDialogs() {
  static std::set<PopupDialog*> dialogs;
  return dialogs;
}
}  // namespace

void openModal(QDialog* dialog, std::function<void()> finished) {
  // A window takes no style sheet from the page it opens over: it takes the
  // theme of the nearest one that has it.
  for (QWidget* w = dialog->parentWidget(); w; w = w->parentWidget()) {
    if (w->styleSheet().isEmpty()) continue;
    dialog->setStyleSheet(w->styleSheet());
    break;
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(dialog, &QDialog::finished, dialog, [finished = std::move(finished)] {
    if (finished) finished();
  });
  dialog->open();
}

QWidget* firstFocusable(QWidget* under, const std::function<bool(const QWidget*)>& accept) {
  // The chain runs through the whole window, and the widgets under `under`
  // need not follow it in one run: a widget given its parent late joins the
  // chain at its window's end.
  for (QWidget* w = under->nextInFocusChain(); w != under; w = w->nextInFocusChain()) {
    if (!under->isAncestorOf(w)) continue;
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(under)) continue;
    if (!accept || accept(w)) return w;
  }
  return nullptr;
}

bool isEntryField(const QWidget* w) {
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) return !text->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w);
}

PopupDialog::PopupDialog(QWidget* parent) : QDialog(parent) {
  // A window takes no palette from its parent: the page colour is set here.
  setPalette(morvantaPalette());
}

PopupDialog::~PopupDialog() {
  openDialogs().erase(this);
  qApp->removeEventFilter(this);
}

void WheelGuard::install() {
  static WheelGuard* guard = nullptr;
  if (guard) return;
  guard = new WheelGuard(qApp);
  qApp->installEventFilter(guard);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Polish && type != QEvent::Wheel) return false;
  if (!qobject_cast<QComboBox*>(watched) && !qobject_cast<QAbstractSpinBox*>(watched)) return false;
  auto* field = static_cast<QWidget*>(watched);
  if (type == QEvent::Polish) {
    // The wheel alone no longer gives such a field the focus.
    if (field->focusPolicy() == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
    return false;
  }
  if (field->hasFocus()) return false;
  // Ignored, the wheel goes on to the field's parents: the page scrolls.
  event->ignore();
  return true;
}

void PopupDialog::closeAll() {
  // A copy: rejecting removes the dialog from the set.
  const std::set<PopupDialog*> open = openDialogs();
  // Past any question a form would ask: a locked device shows nothing.
  for (PopupDialog* d : open) d->QDialog::reject();
}

int PopupDialog::openCount() { return static_cast<int>(openDialogs().size()); }

namespace {

// How far a dialog keeps from the edges of the window it stands over.
constexpr int kWindowMargin = 12;

// The shown window a dialog stands over, if it has one.
const QWidget* shownWindowOver(const QWidget* dialog) {
  const QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  return over && over->isVisible() ? over : nullptr;
}

}  // namespace

int PopupDialog::widthAvailable() const {
  if (const QWidget* over = shownWindowOver(this)) return over->width() - 2 * kWindowMargin;
  return (screen() ? screen()->availableGeometry().width() : 1280) - 2 * kWindowMargin;
}

int PopupDialog::heightAvailable() const {
  if (const QWidget* over = shownWindowOver(this)) return over->height() - 2 * kWindowMargin;
  return (screen() ? screen()->availableGeometry().height() : 800) - 80;
}

void PopupDialog::keepInsideWindow() {
  const QWidget* over = shownWindowOver(this);
  if (!isVisible() || !over) return;
  const QPoint origin = over->mapToGlobal(QPoint(0, 0));
  const int top = origin.y() + kWindowMargin;
  const int bottom = top + over->height() - 2 * kWindowMargin;
  QPoint to = pos();
  if (!placedAt_ || *placedAt_ == pos()) {
    // Qt centred it at the size it had then; fitted since, it is centred
    // again at the size it has now. One the user has moved stays where put.
    to = QPoint(origin.x() + (over->width() - width()) / 2, origin.y() + (over->height() - height()) / 2);
  }
  to.setY(std::max(top, std::min(to.y(), bottom - height())));
  if (to != pos()) move(to);
  placedAt_ = to;
}

void PopupDialog::setVisible(bool visible) {
  if (visible) {
    // Before Qt places it: a dialog not sized yet takes its hint.
    const int room = std::max(widthAvailable(), 240);
    const int wide = testAttribute(Qt::WA_Resized) ? width() : sizeHint().width();
    if (wide > room || minimumWidth() > room) {
      setMinimumWidth(std::min(minimumWidth(), room));
      setMaximumWidth(room);
      // Narrower, it may wrap onto more lines; it never gets shorter.
      const int tall = testAttribute(Qt::WA_Resized) ? height() : sizeHint().height();
      resize(room, std::max(tall, hasHeightForWidth() ? heightForWidth(room) : 0));
    }
    // Return in a field presses the dialog's own action. Left to itself, Qt
    // makes the first button of the focus chain the default, and that is
    // "Back", which closes the form and loses what was typed.
    const QList<QPushButton*> buttons = findChildren<QPushButton*>();
    const bool hasDefault = std::any_of(buttons.begin(), buttons.end(), [](const QPushButton* b) { return b->isDefault(); });
    if (!hasDefault) {
      for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain()) {
        auto* b = qobject_cast<QPushButton*>(w);
        if (b != nullptr && b->window() == this && !b->isHidden() && b->property("filled").toBool()) {
          b->setDefault(true);
          break;
        }
      }
    }
    // The keyboard starts in the form's first field, unless the dialog has put
    // it somewhere itself: typed at once, nothing is lost to a window without
    // a focus.
    if (!focusWidget()) {
      if (QWidget* field = firstFocusable(this, isEntryField)) field->setFocus(Qt::OtherFocusReason);
    }
  }
  QDialog::setVisible(visible);
}

void PopupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  openDialogs().insert(this);
  qApp->installEventFilter(this);
}

void PopupDialog::hideEvent(QHideEvent* event) {
  openDialogs().erase(this);
  placedAt_.reset();  // shown again, Qt centres it afresh
  qApp->removeEventFilter(this);
  QDialog::hideEvent(event);
}

bool PopupDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  auto* target = static_cast<QWidget*>(watched);
  // A press in this dialog, or in a window it opened (a drop-down's list),
  // is its own.
  for (QWidget* w = target; w; w = w->parentWidget()) {
    if (w == this) return false;
  }
  if (target->window()->windowType() == Qt::Popup) return false;
  const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  if (frameGeometry().contains(global)) return false;
  reject();
  return false;
}

// --- Navigator ---

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {}

void Navigator::define(const std::string& name, Builder builder) { builders_[name] = std::move(builder); }

QWidget* Navigator::build(const std::string& route) {
  const std::size_t colon = route.find(':');
  const std::string name = route.substr(0, colon);
  auto it = builders_.find(name);
  if (it == builders_.end()) return nullptr;
  QWidget* page = it->second(colon == std::string::npos ? std::string() : route.substr(colon + 1));
  if (page) page->setObjectName(QString::fromStdString("route:" + route));
  return page;
}

bool Navigator::push(const std::string& route) {
  QWidget* page = build(route);
  if (!page) return false;
  addWidget(page);
  setCurrentWidget(page);
  routes_.push_back(route);
  emit routeChanged(route);
  return true;
}

bool Navigator::replace(const std::string& route) {
  if (routes_.empty()) return push(route);
  QWidget* page = build(route);
  if (!page) return false;
  QWidget* old = widget(count() - 1);
  removeWidget(old);
  old->deleteLater();
  routes_.back() = route;
  addWidget(page);
  setCurrentWidget(page);
  emit routeChanged(route);
  return true;
}

bool Navigator::back() {
  if (routes_.size() < 2) return false;
  QWidget* old = widget(count() - 1);
  removeWidget(old);
  old->deleteLater();
  routes_.pop_back();
  setCurrentIndex(count() - 1);
  emit routeChanged(routes_.back());
  return true;
}

bool Navigator::reset(const std::string& route) {
  QWidget* page = build(route);
  if (!page) return false;
  while (count() > 0) {
    QWidget* old = widget(0);
    removeWidget(old);
    old->deleteLater();
  }
  routes_ = {route};
  addWidget(page);
  setCurrentWidget(page);
  emit routeChanged(route);
  return true;
}

std::vector<std::string> Navigator::routes() const { return routes_; }

}  // namespace morvanta::ui
