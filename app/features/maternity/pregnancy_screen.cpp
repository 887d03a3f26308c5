/*
 * Shows one pregnancy as a scrolling page of cards and offers the steps its status allows.
 * reload() reads the whole record from the model into the members, and redraw() rebuilds the cards
 * from those members. Dialogs opened by actions() report back through a callback that reloads, and
 * a notice from the model leads to the same reload while the page is shown. A reload overtaken by
 * a later one drops its result. The chart is the one widget kept from redraw to redraw, so it has
 * to leave the column before the column is cleared.
 */
#include "features/maternity/pregnancy_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "auth/effective_permissions.h"
#include "core/format.h"
#include "core/json.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_dialogs.h"
#include "features/maternity/maternity_notices.h"
#include "features/maternity/maternity_widgets.h"
#include "features/shell/engine_shell_model.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline maternity {

namespace {

// A small caption over its value. The key names only the value label, so a lookup by key finds the
// value and not the box.
QWidget* fact(const QString& label, const std::string& value, const char* key = nullptr) {
  auto* box = new QWidget;
  auto* c = new QVBoxLayout(box);
  c->setContentsMargins(0, 0, 12, 0);
  c->setSpacing(1);
  c->addWidget(maternityText(label.toStdString(), "color: " + hexOf(colour::muted) + "; font-size: 11px;"));
  QLabel* v = maternityText(value, "font-weight: 600;");
  // maternityText() turns wrapping on; a fact stays on one line, and the flow layout moves it
  // whole to the next row.
  v->setWordWrap(false);
  if (key) v->setObjectName(key);
  c->addWidget(v);
  return box;
}

// A status other than the two named, an empty one included, reads as not known, so an unfamiliar
// value never shows as a result.
std::string testStatus(const std::string& status) {
  if (status == "positive") return "Positive";
  if (status == "negative") return "Negative";
  return "Not known";
}

// The caller picks what stands in for an unknown id: "staff" where a sentence needs a word, or an
// empty text where the mention is to be left out.
std::string staffOr(const StaffNames& staff, const std::string& id, const std::string& otherwise) {
  const auto it = staff.find(id);
  return it == staff.end() ? otherwise : it->second;
}

}  // namespace

// The shell and the model are kept by reference and must outlive the screen. Nothing is read from
// the model here: the redraw() at the end puts up the page, and the first read waits for
// showEvent().
PregnancyScreen::PregnancyScreen(EngineShellModel& shell, EngineMaternityModel& model, std::string pregnancyId,
                                 std::function<void(const std::string&)> openPatient, std::function<void()> back,
                                 QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      pregnancyId_(std::move(pregnancyId)),
      openPatient_(std::move(openPatient)),
      back_(std::move(back)),
      notices_(std::make_unique<NoticeReload>(model, this, [this] { reload(); })),
      chart_(new PartographChart(this)) {
  setObjectName("pregnancy.screen");
  chart_->setObjectName("pregnancy.partographChart");
  // The chart is a child of the screen but in no layout yet; left visible it would appear over the
  // page's top left corner.
  chart_->hide();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  redraw();
}

// Defined here, where maternity_notices.h gives the full type that notices_ owns and has to
// destroy.
PregnancyScreen::~PregnancyScreen() = default;

void PregnancyScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  notices_->on();
  // Only the first showing starts a read from here; later ones just switch the notices on again.
  if (started_) return;
  started_ = true;
  QPointer<PregnancyScreen> self(this);
  // Runs from the event loop after the show event has returned, so the read does not hold up the
  // showing.
  QTimer::singleShot(0, this, [self] {
    if (self) self->reload();
  });
}

void PregnancyScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden page does not reload at notices; showEvent() turns them on again.
  notices_->off();
}

void PregnancyScreen::reload() {
  guardedReload(this, [&] {
    // The number of this reload. It is compared after the read, since another reload may have
    // begun in the meantime.
    const unsigned mine = ++generation_;
    ++reloads_;
    QPointer<PregnancyScreen> self(this);
    // The read fills this local record and no member, so a call that fails halfway leaves the
    // page's last good record whole, never a mix of old and new.
    struct Read {
      std::optional<PregnancyItem> item;
      std::vector<AntenatalContact> contacts;
      std::vector<PartographEntry> entries;
      std::optional<Delivery> delivery;
      std::vector<Baby> babies;
      std::vector<std::optional<std::string>> babyIds;
      std::vector<PostnatalContact> postnatal;
      std::optional<MaternityService::Closing> closing;
      StaffNames staff;
    };
    std::optional<Read> read = guardedNow(this, [&] {
      Read r;
      r.item = model_.pregnancy(pregnancyId_);
      // Without the pregnancy the other calls are pointless. The empty item tells the code below
      // to keep what it already holds.
      if (!r.item) return r;
      r.contacts = model_.contactsOf(pregnancyId_);
      r.entries = model_.partographOf(pregnancyId_);
      r.delivery = model_.deliveryOf(pregnancyId_);
      if (r.delivery) {
        // A list another machine wrote badly fails the reload, as it is.
        r.babies = babiesFrom(r.delivery->babies);
        r.babyIds = babyIdsFrom(r.delivery->babies);
      }
      r.postnatal = model_.postnatalOf(pregnancyId_);
      // Asked for only on a closed record; otherwise it stays empty, and storing it below clears
      // an earlier closing.
      if (r.item->pregnancy.status == "closed") r.closing = model_.closingOf(pregnancyId_);
      r.staff = model_.staffNames();
      return r;
    });
    // The screen may be gone, or a newer reload may own the members: if this one is number 4 and
    // generation_ is already 5, its result is dropped. self must be tested first, as generation_
    // is itself a member.
    if (!self || mine != generation_) return;
    // Cleared even when the read gave nothing, so the progress mark does not stay for good.
    loading_ = false;
    if (read && read->item) {
      item_ = std::move(read->item);
      contacts_ = std::move(read->contacts);
      // Worked out before the next line moves the entries away; the other way round it would see
      // an emptied list.
      labour_ = labourState(read->entries);
      // A new shared list at each successful reload. The chart compares pointers, so this is what
      // makes it repaint; redraws in between hand it the same list.
      entries_ = std::make_shared<const std::vector<PartographEntry>>(std::move(read->entries));
      delivery_ = std::move(read->delivery);
      babies_ = std::move(read->babies);
      babyIds_ = std::move(read->babyIds);
      postnatal_ = std::move(read->postnatal);
      closing_ = std::move(read->closing);
      staff_ = std::move(read->staff);
    }
    redraw();
  });
}

// The common end of the dialogs that answer yes or no. On false nothing was recorded, so there is
// neither a notice nor a reload.
void PregnancyScreen::after(bool succeeded, const QString& notice) {
  if (!succeeded) return;
  Snackbar::show(this, notice);
  reload();
}

// Wraps after() for a dialog to keep. The dialog may answer once the screen is gone, so the
// callback holds a guarded pointer and then does nothing.
std::function<void(bool)> PregnancyScreen::answered(const QString& notice) {
  QPointer<PregnancyScreen> self(this);
  return [self, notice](bool did) {
    if (self) self->after(did, notice);
  };
}

void PregnancyScreen::redraw() {
  if (!column_) return;
  // Notes the place on the page before the cards go; it is put back at the end, when the new cards
  // are in.
  const KeptPlace place(page_);
  // The chart outlives a redraw: it repaints only for a new list.
  chart_->hide();
  // Back to the screen before the old panel goes: a widget deletes its children, and chart_ has to
  // stay valid. setParent() also hides it, so partographPanel() must show it again.
  chart_->setParent(this);
  clearLayout(column_);
  column_->addWidget(titleBar());
  if (loading_) {
    column_->addWidget(progressIndicator("pregnancy.progress"));
  } else if (!item_) {
    QLabel* none = maternityText("That pregnancy is not on this machine yet. Sync, then try again.");
    none->setObjectName("pregnancy.none");
    none->setAlignment(Qt::AlignCenter);
    column_->addWidget(none);
  } else {
    column_->addWidget(new StalenessBanner(shell_.host().staleness(), false));
    column_->addWidget(header());
    // Without the maternity permission the record can still be read, but no step is offered.
    if (shell_.permissions().allows(MaternityService::kPermission)) column_->addWidget(actions());
    // entries_ may be followed here because reload() sets it together with item_, and this branch
    // is reached only with an item.
    if (!entries_->empty()) column_->addWidget(partographPanel());
    if (delivery_) column_->addWidget(deliveryPanel());
    // After the delivery the panel shows even when empty, to say that no contact has been made
    // yet. On a closed record it shows only if there are contacts.
    if (!postnatal_.empty() || item_->pregnancy.status == "delivered") column_->addWidget(postnatalPanel());
    column_->addWidget(contactsPanel());
  }
  column_->addStretch(1);
  place.restore();
}

QWidget* PregnancyScreen::titleBar() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  // Without a way back there is no button, and the title takes the whole bar.
  if (back_) {
    QPushButton* b = button(ButtonKind::text, "Back", "pregnancy.back", Icon::text("\u2190"));
    connect(b, &QPushButton::clicked, this, [this] { back_(); });
    row->addWidget(b);
  }
  auto* l = new ElidedLabel(item_ ? qs(item_->name) : QString("Pregnancy"));
  l->setObjectName("pregnancy.title");
  l->setStyleSheet("font-family: \"Plus Jakarta Sans\"; font-size: 18px; font-weight: 600;");
  row->addWidget(l, 1);
  return bar;
}

// Needs item_ to be set; redraw() calls it only then. Facts without a value are either left out,
// such as age and height, or read "Not known", such as blood group and genotype.
QWidget* PregnancyScreen::header() {
  const PregnancyItem& item = *item_;
  const Pregnancy& p = item.pregnancy;
  auto* body = new QWidget;
  auto* c = new QVBoxLayout(body);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(10);

  // The status always reads whole: where the name and number leave it no room it goes under
  // them, and the name gives way only to the width of the card.
  auto* who = new QWidget;
  auto* whoRow = new QHBoxLayout(who);
  whoRow->setContentsMargins(0, 0, 0, 0);
  auto* name = new ElidedButton(qs(item.name));
  name->setObjectName("pregnancy.patient");
  // Added to the button's own style sheet rather than replacing it, so its other rules stay.
  name->setStyleSheet(name->styleSheet() + " QPushButton { font-size: 20px; font-weight: 700; color: " + hexOf(colour::ink) + "; }");
  // A copy for the click: p refers into item_, which the next reload replaces.
  const std::string patientId = p.patientId;
  QPointer<PregnancyScreen> self(this);
  connect(name, &QPushButton::clicked, this, [self, patientId] {
    if (self && self->openPatient_) self->openPatient_(patientId);
  });
  whoRow->addWidget(name);
  if (item.hospitalNumber) whoRow->addWidget(new HospitalNumber(*item.hospitalNumber, 13, 600));
  Pill* status = nullptr;
  if (p.status == "open") {
    // A missed contact shows only while the pregnancy is open; after the delivery the flag no
    // longer decides the pill.
    status = item.missedContact ? new Pill("Missed contact", status::amber, Icon::of(Mark::calendar))
                                : new Pill("Expecting", status::blue);
  } else if (p.status == "delivered") {
    status = new Pill("Delivered", status::green);
  } else {
    const std::string reason = p.closeReason ? labelIn(closeReasonLabels(), *p.closeReason) : std::string();
    // A label equal to its key counts as no label. With such a reason, or with none, the pill
    // reads "Closed: closed" rather than showing a raw key.
    const bool known = p.closeReason && reason != *p.closeReason;
    status = new Pill(qs("Closed: " + (known ? reason : std::string("closed"))), status::slate);
  }
  status->setObjectName("pregnancy.status");
  status->setMinimumWidth(status->sizeHint().width());
  auto* top = new QWidget;
  auto* topFlow = new FlowLayout(top, 12);
  topFlow->addWidget(who);
  topFlow->addWidget(status);
  c->addWidget(top);

  auto* facts = new QWidget;
  auto* flow = new FlowLayout(facts, 10);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(fact("Due", formatDateOnly(p.edd), "pregnancy.edd"));
  if (item.gestationWeeks) {
    flow->addWidget(fact("Gestation today", std::to_string(*item.gestationWeeks) + " weeks", "pregnancy.gestation"));
  }
  // Any source but "scan" reads as the last period, and its date follows only when there is one.
  flow->addWidget(fact("Dated by", p.eddSource == "scan" ? "Scan" : "Last period" + (p.lmp ? ", " + formatDateOnly(*p.lmp) : "")));
  // With gravida 3, para 1, one abortion and one living child this reads "G3 P1+1, 1 living".
  flow->addWidget(fact("Obstetric history", "G" + std::to_string(p.gravida) + " P" + std::to_string(p.para) + "+" +
                                                std::to_string(p.abortions) + ", " + std::to_string(p.livingChildren) +
                                                " living"));
  if (item.ageYears) flow->addWidget(fact("Age", std::to_string(*item.ageYears) + " years"));
  flow->addWidget(fact("Blood group", p.bloodGroup.value_or("Not known")));
  flow->addWidget(fact("Genotype", p.genotype.value_or("Not known")));
  flow->addWidget(fact("HIV", testStatus(p.hivStatus)));
  flow->addWidget(fact("Hepatitis B", testStatus(p.hbsagStatus)));
  if (p.heightCm) flow->addWidget(fact("Height", std::to_string(*p.heightCm) + " cm"));
  // Stays after the delivery but goes once the record is closed, when no further contact is
  // expected.
  if (item.nextContactOn && p.status != "closed") {
    flow->addWidget(fact("Next contact", formatDateOnly(*item.nextContactOn), "pregnancy.next"));
  }
  flow->addWidget(fact("Booked", dateTimeOf(p.bookedAt) + " by " + staffOr(staff_, p.bookedBy, "staff")));
  if (p.status == "closed" && p.closedAt) {
    std::string closed = dateTimeOf(*p.closedAt);
    // The time comes from the pregnancy but the person from the closing, so without a closing the
    // time stands alone.
    if (closing_) closed += " by " + staffOr(staff_, closing_->closedBy, "staff");
    flow->addWidget(fact("Closed", closed, "pregnancy.closed"));
  }
  c->addWidget(facts);
  if (closing_ && closing_->note) c->addWidget(maternityText("Closing note: " + *closing_->note, "color: " + hexOf(colour::inkSoft) + ";", "pregnancy.closeNote"));

  if (!item.risks.empty()) {
    auto* risks = new QWidget;
    risks->setObjectName("pregnancy.risks");
    auto* rf = new FlowLayout(risks, 6);
    rf->setContentsMargins(0, 0, 0, 0);
    rf->addWidget(maternityText("Risks: ", QString("color: %1; font-weight: 700;").arg(hexOf(status::red))));
    for (const std::string& key : item.risks) rf->addWidget(new Pill(qs(labelIn(maternityRiskLabels(), key)), status::red));
    c->addWidget(risks);
  } else {
    // Said in words, so that an empty list is not taken for a part that failed to show.
    c->addWidget(maternityText("No risk on record.", "color: " + hexOf(colour::muted) + ";"));
  }
  if (p.riskNote) c->addWidget(maternityText(*p.riskNote));
  auto* card = new Panel({}, body);
  card->setObjectName("pregnancy.header");
  return card;
}

// The status decides the buttons: an open pregnancy offers a contact, the partograph and the
// delivery, a delivered one a postnatal contact, and both can be closed. A closed one leaves the
// box empty.
QWidget* PregnancyScreen::actions() {
  // A copy, which the buttons copy in turn: each dialog gets the record as it was when the buttons
  // were drawn, even if a reload replaces item_ later.
  const PregnancyItem item = *item_;
  const std::string& status = item.pregnancy.status;
  auto* box = new QWidget;
  box->setObjectName("pregnancy.actions");
  auto* flow = new FlowLayout(box, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  QPointer<PregnancyScreen> self(this);
  EngineMaternityModel* model = &model_;
  const auto add = [&](ButtonKind kind, const QString& label, const char* key, Icon icon, std::function<void()> run) {
    QPushButton* b = button(kind, label, key, icon);
    // run is moved into the connection because the helper's own captures refer to locals that end
    // with this method.
    connect(b, &QPushButton::clicked, this, [run = std::move(run)] { run(); });
    flow->addWidget(b);
  };
  if (status == "open") {
    add(ButtonKind::tonal, "Antenatal contact", "pregnancy.contact", Icon::of(Mark::document), [self, item, model] {
      if (self) showAntenatalContactDialog(self, item, *model, self->answered("Contact recorded."));
    });
    add(ButtonKind::tonal, entries_->empty() ? "Start the partograph" : "Examination in labour", "pregnancy.partograph",
        Icon::text("\u2665"), [self, item, model] {
          if (self) showPartographDialog(self, item, *model, self->answered("Examination recorded on the partograph."));
        });
    add(ButtonKind::filled, "Record the delivery", "pregnancy.deliver", Icon::of(Mark::people), [self, item, model] {
      if (!self) return;
      // Does not go through answered(), because the notice is made from what was delivered. An
      // empty answer means nothing was recorded, so the page stays as it is.
      showDeliveryDialog(self, item, *model, [self](const std::optional<Delivered>& d) {
        if (!self || !d) return;
        Snackbar::show(self, qs(deliveredNotice(*d)));
        self->reload();
      });
    });
  }
  if (status == "delivered") {
    add(ButtonKind::tonal, "Postnatal contact", "pregnancy.postnatalContact", Icon::of(Mark::people),
        [self, item, model] {
          if (self) showPostnatalDialog(self, item, *model, self->answered("Postnatal contact recorded."));
        });
  }
  if (status != "closed") {
    add(ButtonKind::outlined, "Close the record", "pregnancy.close", Icon::of(Mark::checkCircle), [self, item, model] {
      if (self) showClosePregnancyDialog(self, item, *model, self->answered("The pregnancy record is closed."));
    });
  }
  return box;
}

// Called only with at least one entry. Both the pill and the warnings come from labour_, which
// reload() worked out from the same entries the chart draws.
QWidget* PregnancyScreen::partographPanel() {
  auto* body = new QWidget;
  auto* c = new QVBoxLayout(body);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(6);
  Pill* pill = labourPill(labour_);
  // The lines come before the fetal heart in the name: with the alert line crossed and the heart
  // rate outside, the pill is red but is named pregnancy.alert.
  pill->setObjectName(labour_.actionCrossed      ? "pregnancy.action"
                      : labour_.alertCrossed      ? "pregnancy.alert"
                      : labour_.fetalHeartOutside ? "pregnancy.fetalHeart"
                                                  : "pregnancy.onCourse");
  // Shown whatever the status, unlike the fetal heart warning below.
  if (labour_.actionCrossed) {
    c->addWidget(maternityText("Labour has crossed the action line. A doctor decides what is done now.",
                               QString("color: %1; font-weight: 700;").arg(hexOf(status::red)), "pregnancy.actionLine"));
  }
  // Once she has delivered the call to listen again is past; the pill keeps
  // what the last examination found.
  if (labour_.fetalHeartOutside && item_->pregnancy.status == "open") {
    c->addWidget(maternityText("The fetal heart is " + std::to_string(*labour_.fetalHeartOutside) +
                                   " bpm, outside 110 to 160. Listen again and call the doctor.",
                               QString("color: %1; font-weight: 700;").arg(hexOf(status::red)),
                               "pregnancy.fetalHeartLine"));
  }
  // After a redraw without a reload this is the same list, and the chart does nothing with it.
  chart_->setEntries(entries_);
  c->addWidget(chart_);
  // Needed because redraw() hid the chart before clearing the column.
  chart_->show();
  const std::vector<PartographEntry>& entries = *entries_;
  // The last six entries of the list, taken from its end backwards: of 9 entries those at index 8
  // down to 3, of 2 entries both.
  const std::size_t shown = std::min<std::size_t>(6, entries.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const PartographEntry& e = entries[entries.size() - 1 - i];
    c->addWidget(maternityText(partographLine(e, staff_), "color: " + hexOf(colour::inkSoft) + ";", qs("pregnancy.entry." + e.entryId)));
  }
  auto* p = new Panel("Partograph", body, pill, Icon::text("\u2665"));
  p->setObjectName("pregnancy.partograph.panel");
  return p;
}

// Needs delivery_ to be set. The stored lists of attendants and complications are parsed here,
// each in its own try, so one that does not read costs only its own detail and not the panel.
QWidget* PregnancyScreen::deliveryPanel() {
  const Delivery& d = *delivery_;
  auto* body = new QWidget;
  auto* c = new QVBoxLayout(body);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(6);
  // Who delivered: the first of those who attended, else who recorded it.
  std::string deliveredBy = d.recordedBy;
  try {
    const Json attended = parseJson(d.attendedBy);
    if (attended.is_array() && !attended.empty() && attended[0].is_string()) deliveredBy = attended[0].get<std::string>();
  } catch (...) {
    // A list that does not read leaves the recorder.
  }
  std::string heading = labelIn(deliveryModeLabels(), d.mode) + ", " + dateTimeOf(d.deliveredAt);
  // A person who is not among the staff names gives an empty text, and the heading then ends with
  // the time.
  if (const std::string by = staffOr(staff_, deliveredBy, ""); !by.empty()) heading += " · delivered by " + by;
  c->addWidget(maternityText(heading, "font-weight: 700;", "pregnancy.delivery"));
  std::string perineum = labelIn(perineumLabels(), d.perineum);
  // The label stands in the middle of a line here. The unsigned char matters: tolower() is
  // undefined for the negative values a plain char can have.
  std::transform(perineum.begin(), perineum.end(), perineum.begin(), [](unsigned char ch) { return std::tolower(ch); });
  std::string line = "blood loss " + std::to_string(d.bloodLossMl) + " ml · perineum: " + perineum;
  if (d.placenta) line += " · placenta " + blanked(*d.placenta);
  c->addWidget(maternityText(line, "color: " + hexOf(colour::inkSoft) + ";", "pregnancy.thirdStage"));
  std::vector<std::string> complications;
  try {
    for (const Json& k : parseJson(d.complications)) {
      // An element that is not text is passed over, and the others still get their pills.
      if (k.is_string()) complications.push_back(k.get<std::string>());
    }
  } catch (...) {
    // A list that does not read shows no pills.
  }
  if (!complications.empty()) {
    auto* pills = new QWidget;
    pills->setObjectName("pregnancy.complications");
    auto* pf = new FlowLayout(pills, 6);
    pf->setContentsMargins(0, 0, 0, 0);
    for (const std::string& k : complications) pf->addWidget(new Pill(qs(labelIn(complicationLabels(), k)), status::red));
    c->addWidget(pills);
  }
  if (d.complicationNote) c->addWidget(maternityText(*d.complicationNote));
  QPointer<PregnancyScreen> self(this);
  for (std::size_t i = 0; i < babies_.size(); ++i) {
    const Baby& b = babies_[i];
    // The key counts from 0 but the title from 1: of twins, "Baby 1" is pregnancy.baby.0. A single
    // baby is titled "The baby", without a number.
    const std::string key = "pregnancy.baby." + std::to_string(i);
    auto* row = new QWidget;
    row->setObjectName(qs(key));
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 4, 0, 4);
    const bool live = b.outcome == "live";
    r->addWidget(iconLabel(live ? Icon::of(Mark::people) : Icon::text("\u2661"),
                           qColour(live ? status::blue : status::slate), 18),
                 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    const std::string title = (babies_.size() == 1 ? std::string("The baby") : "Baby " + std::to_string(i + 1)) + ": " +
                              b.sex + ", " + std::to_string(b.weightG) + " g";
    text->addWidget(maternityText(title, "font-weight: 600;", qs(key + ".title")));
    std::string sub = labelIn(babyOutcomeLabels(), b.outcome);
    if (const std::string apgar = apgarText(b); !apgar.empty()) sub += " · " + apgar;
    if (b.resuscitated) sub += " · resuscitated";
    text->addWidget(maternityText(sub, "color: " + hexOf(colour::muted) + "; font-size: 12px;", qs(key + ".line")));
    r->addLayout(text, 1);
    // babyIds_ runs beside babies_ by position, so the index is checked against its length too. A
    // baby without an id of its own has no record to open and gets no button.
    if (i < babyIds_.size() && babyIds_[i]) {
      // Copied for the click, because a reload replaces babyIds_ while the button may still be on
      // the page.
      const std::string id = *babyIds_[i];
      QPushButton* open = button(ButtonKind::text, "Open the baby's record", qs(key + ".open"));
      connect(open, &QPushButton::clicked, this, [self, id] {
        if (self && self->openPatient_) self->openPatient_(id);
      });
      r->addWidget(open, 0, Qt::AlignVCenter);
    }
    c->addWidget(row);
  }
  auto* p = new Panel("Delivery", body, nullptr, Icon::of(Mark::people));
  p->setObjectName("pregnancy.delivery.panel");
  return p;
}

QWidget* PregnancyScreen::postnatalPanel() {
  auto* body = new QWidget;
  auto* c = new QVBoxLayout(body);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(6);
  if (postnatal_.empty()) {
    c->addWidget(maternityText("No postnatal contact yet.", "color: " + hexOf(colour::muted) + ";", "pregnancy.postnatal.none"));
  }
  // From the end of the list to its start, so the entry last in the list stands at the top.
  for (auto it = postnatal_.rbegin(); it != postnatal_.rend(); ++it) {
    c->addWidget(maternityText(postnatalLine(*it, staff_), "color: " + hexOf(colour::inkSoft) + ";", qs("pregnancy.postnatal." + it->contactId)));
  }
  auto* p = new Panel("Postnatal contacts", body, nullptr, Icon::of(Mark::people));
  p->setObjectName("pregnancy.postnatal.panel");
  return p;
}

// Shown for every status, even with no contact. A contact always has its heading, while findings,
// complaints and plan add a line only when they are there.
QWidget* PregnancyScreen::contactsPanel() {
  auto* body = new QWidget;
  auto* c = new QVBoxLayout(body);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(10);
  if (contacts_.empty()) {
    c->addWidget(maternityText("No contact since the booking.", "color: " + hexOf(colour::muted) + ";", "pregnancy.contacts.none"));
  }
  // Also backwards, like the postnatal list, with the last contact of the list on top.
  for (auto it = contacts_.rbegin(); it != contacts_.rend(); ++it) {
    auto* block = new QWidget;
    block->setObjectName(qs("pregnancy.contact." + it->contactId));
    auto* b = new QVBoxLayout(block);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(2);
    b->addWidget(maternityText(contactHeading(*it, staff_), "font-weight: 600;"));
    // Checked for empty text, since an empty label would still take up a line in the block.
    if (const std::string findings = contactFindings(*it); !findings.empty()) {
      b->addWidget(maternityText(findings, "color: " + hexOf(colour::inkSoft) + ";", qs("pregnancy.contact." + it->contactId + ".findings")));
    }
    if (it->complaints) b->addWidget(maternityText("Complaints: " + *it->complaints));
    if (it->plan) b->addWidget(maternityText("Plan: " + *it->plan));
    c->addWidget(block);
  }
  auto* p = new Panel("Antenatal contacts", body, nullptr, Icon::of(Mark::document));
  p->setObjectName("pregnancy.contacts.panel");
  return p;
}

}  // namespace morvanta::maternity
