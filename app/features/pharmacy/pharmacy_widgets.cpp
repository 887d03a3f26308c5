/*
 * Expiry pills, store choices and the drug search field are put together here from plain Qt
 * widgets and the shared look rules. In the drug field, each edit by the user restarts a short
 * timer; when it runs out, the search asks the model, fills the options and the list's items in
 * the same order, and opens the list under the field. A choice comes back as a row number that
 * indexes those options, so the two must be refilled together. The owner learns of a choice, or of
 * its loss, through the callback given at construction.
 */
#include "features/pharmacy/pharmacy_widgets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "features/pharmacy/engine_pharmacy_model.h"
#include "features/pharmacy/pharmacy_rules.h"
#include "core/text.h"
#include "support/plain_widgets.h"
#include "widgets/form_dialog.h"
#include "widgets/icons.h"
#include "theming/theme.h"

namespace morvanta::inline pharmacy {
namespace {

// The second line of an option travels on its item under this role: search() sets it and the
// delegate's paint() reads it. The label itself is the item's ordinary text.
constexpr int kDrugLineRole = Qt::UserRole + 1;

// The drug's label in bold over its brand, unit and "controlled".
class DrugOptionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Two text lines plus 14: paint() insets the row by 6 above and 6 below, which leaves 2 to
  // spare. With a font height of 16 a row is 2 * 16 + 14 = 46. The index plays no part, so all
  // rows are equally tall, as the list's setUniformItemSizes needs.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), 2 * option.fontMetrics.height() + 14};
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The view's painter is shared by all rows, so the font and pen set here are put back at the
    // end.
    p->save();
    if (option.state & QStyle::State_Selected) p->fillRect(option.rect, qColour(colour::blueTint));
    const QRect inner = option.rect.adjusted(10, 6, -10, -6);
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    p->setFont(bold);
    p->setPen(qColour(colour::ink));
    const QFontMetrics fm(bold);
    // drawText at a point takes the baseline, hence the ascent added to the top. The second line
    // starts one bold line height lower and adds the ascent of its own, lighter font.
    p->drawText(inner.left(), inner.top() + fm.ascent(),
                fm.elidedText(index.data(Qt::EditRole).toString(), Qt::ElideRight, inner.width()));
    p->setFont(option.font);
    p->setPen(qColour(status::slate));
    const QFontMetrics small(option.font);
    p->drawText(inner.left(), inner.top() + fm.height() + small.ascent(),
                small.elidedText(index.data(kDrugLineRole).toString(), Qt::ElideRight, inner.width()));
    p->restore();
  }
};

// A drug sold per tablet, with a brand and under control, reads "Brand · per tablet · controlled";
// with no brand, or an empty one, and no control it reads just "per tablet". The unit part is put
// in regardless, so the line is never empty.
std::string drugSubLine(const CatalogDrug& d) {
  std::vector<std::string> parts;
  if (d.brandName && !d.brandName->empty()) parts.push_back(*d.brandName);
  parts.push_back("per " + d.unit);
  if (d.controlled) parts.emplace_back("controlled");
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : " \u00B7 ") + part;
  return out;
}

}  // namespace

// The base class wants text, colour and icon before the body runs, so the look is worked out again
// for each argument. A look without the clock hands over an empty icon.
ExpiryPill::ExpiryPill(const std::string& expiresOn, std::optional<std::int64_t> days, QWidget* parent)
    : Pill(qs(expiryLook(expiresOn, days).text), expiryLook(expiresOn, days).colour,
           expiryLook(expiresOn, days).clock ? Icon::of(Mark::clock) : Icon{}, parent) {
  setProperty("expiryColour", static_cast<qulonglong>(expiryLook(expiresOn, days).colour));
  setProperty("expiryClock", expiryLook(expiresOn, days).clock);
}

// Only these two exceptions turn into none; any other goes on to the caller. WriteOffDialog takes
// a none as "not known to be expired".
std::optional<std::int64_t> daysToExpiryOf(EnginePharmacyModel& model, const StockBatch& batch) {
  try {
    return model.daysToExpiry(batch);
  } catch (const FormatError&) {
    return std::nullopt;
  } catch (const PharmacyRefused&) {
    return std::nullopt;
  }
}

StoreDropdown::StoreDropdown(const std::vector<Store>& stores, const std::optional<std::string>& chosen,
                             std::function<void(const std::string&)> onChange, const QString& label,
                             const QString& key, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(formFieldLabel(label));
  combo_ = new QComboBox;
  combo_->setObjectName(key);
  combo_->setPlaceholderText("Choose a store");
  for (const Store& s : stores) combo_->addItem(qs(s.name), qs(s.storeId));
  // findData gives -1 for an id that is not in the list, the same index that means no choice, so
  // the placeholder shows in both cases.
  combo_->setCurrentIndex(chosen ? combo_->findData(qs(*chosen)) : -1);
  column->addWidget(combo_);
  // activated comes only from the user's own choice, so the starting index set above is not
  // reported. An owner that keeps the chosen id must start it with the same value it passes in.
  connect(combo_, &QComboBox::activated, this, [this, onChange = std::move(onChange)](int index) {
    if (onChange && index >= 0) onChange(combo_->itemData(index).toString().toStdString());
  });
}

DrugPicker::DrugPicker(EnginePharmacyModel& model, const std::optional<CatalogDrug>& current, OnPicked onPicked,
                       const QString& key, const QString& label, QWidget* parent)
    : QWidget(parent), model_(model), onPicked_(std::move(onPicked)), drug_(current) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(formFieldLabel(label));
  edit_ = new QLineEdit;
  edit_->setObjectName(key);
  edit_->setPlaceholderText("Type part of the name");
  edit_->addAction(coloured(Icon::text("\u211E"), qColour(status::slate), 16), QLineEdit::LeadingPosition);
  // setText does not emit textEdited, so showing the current drug neither starts a search nor
  // drops the drug.
  if (drug_) edit_->setText(qs(ControlPlane::drugLabel(*drug_)));
  column->addWidget(edit_);

  items_ = new QStandardItemModel(this);
  completer_ = new QCompleter(items_, this);
  // The model has already picked the matches. Filtering them again by the typed text could hide
  // some and would shift the rows, and pick() needs a row here to be the same row in options_.
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  // Attached with setWidget rather than through the line edit's own setCompleter, so the list
  // opens only when search() asks for it and the chosen text is written only by pick().
  completer_->setWidget(edit_);
  auto* popup = new QListView;
  popup->setObjectName(key + ".options");
  popup->setMaximumSize(kListWidth, kListHeight);
  popup->setUniformItemSizes(true);
  // The options are cut to the list's width, never scrolled sideways.
  popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  completer_->setPopup(popup);
  // After setPopup, which gives the list the completer's own one-line delegate.
  popup->setItemDelegate(new DrugOptionDelegate(popup));
  connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
          [this](const QModelIndex& index) { pick(index.row()); });

  pending_ = new QTimer(this);
  pending_->setSingleShot(true);
  pending_->setInterval(kDelayMs);
  connect(pending_, &QTimer::timeout, this, &DrugPicker::search);
  // Each edit restarts the 250 ms wait, so the search runs once typing pauses. The first edit away
  // from the chosen label drops the drug and tells the owner; later ones find no drug and do not
  // tell it again.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (drug_ && text != qs(ControlPlane::drugLabel(*drug_))) {
      drug_.reset();
      if (onPicked_) onPicked_(std::nullopt);
    }
    pending_->start();
  });
}

QWidget* DrugPicker::list() const { return completer_->popup(); }

void DrugPicker::search() {
  // A direct call makes a waiting search needless, so the timer is stopped first.
  pending_->stop();
  const std::string text = edit_->text().toStdString();
  std::vector<CatalogDrug> found;
  try {
    found = isBlank(text) ? model_.drugs() : model_.searchDrugs(text);
  } catch (const std::exception& e) {
    // A search that fails offers nothing; the next keystroke tries again.
    qWarning("morvanta: the drug search failed: %s", e.what());
  }
  // After a failed search this is empty, so old matches go and the list is hidden below.
  options_ = std::move(found);
  items_->clear();
  for (const CatalogDrug& d : options_) {
    auto* item = new QStandardItem(qs(ControlPlane::drugLabel(d)));
    item->setData(qs(drugSubLine(d)), kDrugLineRole);
    item->setEditable(false);
    items_->appendRow(item);
  }
  // The timer can run out after the field has been hidden, and the list must not pop up without
  // its field.
  if (options_.empty() || !edit_->isVisible()) {
    completer_->popup()->hide();
    return;
  }
  // At least 320 wide for a narrow field and never above 460: a field of 200 gives 320, one of 400
  // gives 400, one of 600 gives 460.
  const int width = std::min(kListWidth, std::max(edit_->width(), 320));
  completer_->complete(QRect(0, 0, width, edit_->height()));
}

void DrugPicker::pick(int row) {
  // A row outside the present options, -1 included, changes nothing and calls nobody.
  if (row < 0 || row >= static_cast<int>(options_.size())) return;
  drug_ = options_[static_cast<std::size_t>(row)];
  edit_->setText(qs(ControlPlane::drugLabel(*drug_)));
  completer_->popup()->hide();
  // Told last, when the drug, the text and the list already agree.
  if (onPicked_) onPicked_(drug_);
}

}  // namespace morvanta::pharmacy
