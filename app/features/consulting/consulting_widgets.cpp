/*
 * Turns record data that is already loaded into Qt widgets. The panels are filled once, in their
 * constructors, so changed data calls for a new panel rather than an update. Free helpers make the
 * labels, rows, note versions and tiles, and return them without a parent; the layout they are
 * added to gives them one. Clicks go back through callbacks from the caller, which the connections
 * hold as copies along with the record concerned, because the constructor arguments may be gone by
 * then. WrappingRow alone rearranges itself later, on resize. The dialogs report through an answer
 * callback once they have ended.
 */
#include "features/consulting/consulting_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/consulting/consulting_rules.h"
#include "core/format.h"
#include "core/text.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "visits/triage.h"
#include "visits/visit_vocabulary.h"
#include "widgets/component_rules.h"
#include "widgets/page_parts.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline consulting {

namespace {

constexpr Argb kViolet = status::purple;
// Marks what matters less in a list of tags: diagnoses that are not primary, and cancelled orders.
constexpr Argb kGrey = status::slate;
// Pixels. Summary rows, note sections and the date and kind of an order share this width, so their
// text starts at the same place from row to row.
constexpr int kLabelColumn = 150;

// The fixed width lines up whatever follows from row to row, and the top alignment keeps the label
// level with the first line when the text beside it wraps.
QLabel* columnLabel(const QString& text) {
  QLabel* l = plainLabel(text);
  l->setFixedWidth(kLabelColumn);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

QLabel* monoCell(const QString& text) { return figureLabel(text, 12, 400, colour::ink); }

// A summary row: the grey label, the entries wrapping beside it, the action.
QWidget* summaryRow(const QString& label, std::vector<QWidget*> entries, const QString& emptyText,
                    const char* emptyKey, QPushButton* action) {
  // Neither the row nor the box inside it is given a parent here; whoever adds the row to a layout
  // takes it over, along with the entries and the action button.
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(columnLabel(label), 0, Qt::AlignTop);
  auto* entriesBox = new QWidget;
  auto* flow = new FlowLayout(entriesBox, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  // Callers with nothing to show pass an empty vector and leave the wording to this branch, so an
  // empty row still has its label and says that nothing is there.
  if (entries.empty()) {
    QLabel* none = plainLabel(emptyText, emptyKey);
    none->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    flow->addWidget(none);
  }
  for (QWidget* e : entries) flow->addWidget(e);
  // The stretch of 1 hands the entries the width left by the label and the button, which pushes
  // the button to the right edge.
  line->addWidget(entriesBox, 1);
  // A null action means the row offers none, which is how addButton in summaryBody reports a
  // missing permission.
  if (action) line->addWidget(action, 0, Qt::AlignTop);
  return row;
}

// A text button as tall as the line it sits on.
QPushButton* compactButton(const QString& label, const QString& key) {
  QPushButton* b = button(ButtonKind::text, label, key);
  // The style sheet replaces the button's padding with 2px above and below, which is what keeps it
  // low enough for a text line.
  b->setStyleSheet("QPushButton { background: transparent; color: " + hexOf(status::blue) + "; border: none; padding: 2px 8px;"
                   " font-weight: 600; } QPushButton:hover { background: " + hexOf(colour::hover) + "; }");
  return b;
}

QLabel* valueText(const std::string& text, const char* key) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  return l;
}

// One line of fixed parts and a part that fills the rest; when the width
// leaves the filling part too little room it takes a line of its own, and
// when even the fixed parts do not fit one line the trailing ones take the
// next.
class WrappingRow : public QWidget {
 public:
  // Takes parts without a parent. fillMinimum is the least width in pixels the filling part
  // accepts on the shared line, and fillAbove says whether it goes above or below the others once
  // it leaves that line.
  WrappingRow(std::vector<QWidget*> lead, QWidget* fill, std::vector<QWidget*> trail, int fillMinimum, bool fillAbove)
      : lead_(std::move(lead)), fill_(fill), trail_(std::move(trail)), fillMinimum_(fillMinimum), fillAbove_(fillAbove) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    top_ = new QHBoxLayout;
    top_->setSpacing(8);
    // This puts top_ at index 0 of the column, and tail_ follows at index 1. arrange() relies on
    // these positions when it inserts the filling part, so another item added to the column would
    // shift them.
    column_->addLayout(top_);
    tail_ = new QHBoxLayout;
    tail_->setSpacing(8);
    column_->addLayout(tail_);
    // The row's width is the room it is given, never what one line of its parts would
    // need: else the page grows past the window and scrolls sideways, and the row never
    // learns that its parts should wrap.
    setMinimumWidth(1);
    // Called directly because fit_ already starts as oneLine: resizeEvent would see no change in a
    // wide row and leave the parts out of the layouts.
    arrange(Fit::oneLine);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // The width the fixed parts ask for, with 8 pixels of spacing for each. Two trailing buttons
    // of 70 and 100 give 78 + 108 = 186.
    int fixed = 0;
    for (QWidget* w : lead_) fixed += w->sizeHint().width() + 8;
    for (QWidget* w : trail_) fixed += w->sizeHint().width() + 8;
    // With 186 fixed and a minimum of 260, a row of 446 or more stays on one line, one from 186 to
    // 445 moves the filling part to its own line, and a narrower one moves the trailing parts as
    // well.
    const Fit fit = width() >= fixed + fillMinimum_ ? Fit::oneLine : width() >= fixed ? Fit::fillApart : Fit::trailApart;
    // Resizing within the same range leaves the layouts alone, so dragging a window edge does not
    // rebuild the row at each step.
    if (fit != fit_) arrange(fit);
  }

 private:
  enum class Fit { oneLine, fillApart, trailApart };

  // Empties both lines and fills them again for the given fit. Deleting what takeAt() returns
  // frees the layout item and not the widget in it, so the same widgets move between lines and
  // keep their state and connections.
  void arrange(Fit fit) {
    // Recorded first, so that a resize set off by the new arrangement is compared with the fit now
    // being applied.
    fit_ = fit;
    while (top_->count() > 0) delete top_->takeAt(0);
    while (tail_->count() > 0) delete tail_->takeAt(0);
    // Does nothing unless the filling part had a line of its own. It has to come before the
    // insertion below, which counts on the column holding just top_ and tail_.
    column_->removeWidget(fill_);
    for (QWidget* w : lead_) top_->addWidget(w, 0, Qt::AlignTop);
    if (fit == Fit::oneLine) {
      top_->addWidget(fill_, 1);
    } else {
      // Takes the place of the filling part, so trailing parts that stay on this line keep to the
      // right edge.
      top_->addStretch(1);
      // Index 0 is above both lines. Index 2 is below both, since top_ and tail_ hold 0 and 1.
      column_->insertWidget(fillAbove_ ? 0 : 2, fill_);
    }
    QHBoxLayout* trailLine = fit == Fit::trailApart ? tail_ : top_;
    for (QWidget* w : trail_) trailLine->addWidget(w, 0, Qt::AlignTop);
    // Gathers the trailing parts at the left of their own line instead of spreading them over its
    // width.
    if (fit == Fit::trailApart) tail_->addStretch(1);
  }

  std::vector<QWidget*> lead_;
  QWidget* fill_;
  std::vector<QWidget*> trail_;
  int fillMinimum_;
  bool fillAbove_;
  // The fit last applied by arrange(), which resizeEvent compares with the one the new width calls
  // for.
  Fit fit_ = Fit::oneLine;
  QVBoxLayout* column_;
  QHBoxLayout* top_;
  // Stays empty, without widgets, unless the fit is trailApart.
  QHBoxLayout* tail_;
};

}  // namespace

// The holder adds no margins, so wrapping changes the name a widget is found by and not its place
// on the page.
QWidget* keyed(QWidget* inner, const QString& key) {
  auto* holder = new QWidget;
  holder->setObjectName(key);
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(inner);
  return holder;
}

QLabel* greyText(const QString& text, const char* key, int pixelSize) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet(QString("color: " + hexOf(colour::muted) + "; font-size: %1px;").arg(pixelSize));
  return l;
}

// --- ActionTag ---

ActionTag::ActionTag(const QString& text, Argb colour, std::function<void()> onClick, QWidget* parent)
    : Tag(text, colour, parent), onClick_(std::move(onClick)) {
  // The hand cursor is the one visible sign that a tag can be clicked, and it is set once, as
  // onClick_ does not change after construction.
  if (onClick_) setCursor(Qt::PointingHandCursor);
}

void ActionTag::mousePressEvent(QMouseEvent* event) {
  if (onClick_ && event->button() == Qt::LeftButton) {
    // The action may rebuild the panel this tag is in.
    const std::function<void()> run = onClick_;
    // This tag may be gone when the call returns. That is why a local copy is run, and why the
    // method returns at once without touching a member or calling the base class.
    run();
    return;
  }
  Tag::mousePressEvent(event);
}

// --- ClinicalSummaryPanel ---

namespace {

// Builds the panel's content for both states, loading and loaded. It must not keep references to
// its arguments: the actions belong to the panel's constructor and end with it, so the click
// handlers copy what they need.
QWidget* summaryBody(const std::optional<ClinicalSummary>& summary, const std::optional<Staleness>& staleness,
                     const SummaryActions& a) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  // Added before the summary is checked, so the banner has its place while the record is still
  // loading too.
  column->addWidget(keyed(new StalenessBanner(staleness), "summary.banner"));
  if (!summary) {
    column->addWidget(greyText("Loading the record\u2026", "summary.loading"));
    return body;
  }
  // Gives null without the permission, which makes summaryRow leave the button out. With the
  // permission the button appears even if no callback was given, and the check inside the handler
  // then makes a click do nothing.
  const auto addButton = [](bool allowed, const char* key, const std::function<void()>& run) -> QPushButton* {
    if (!allowed) return nullptr;
    QPushButton* b = compactButton("Add", key);
    QObject::connect(b, &QPushButton::clicked, b, [run] {
      if (run) run();
    });
    return b;
  };

  std::vector<QWidget*> allergies;
  for (const PatientAllergy& al : summary->allergies) {
    std::function<void()> click;
    // Needs both the permission and a callback; otherwise click stays empty and ActionTag is a
    // plain tag. The allergy is captured by value because al refers into the summary, which may be
    // replaced before the click.
    if (a.mayRecordAllergies && a.resolveAllergy) click = [run = a.resolveAllergy, al] { run(al); };
    auto* tag = new ActionTag(qs(allergyTagText(al)), status::red, click);
    tag->setObjectName(qs("summary.allergy." + al.substance));
    allergies.push_back(tag);
  }
  column->addWidget(summaryRow("Allergies", allergies, "None recorded", "summary.allergies.none",
                               addButton(a.mayRecordAllergies, "summary.addAllergy", a.addAllergy)));

  std::vector<QWidget*> conditions;
  // Conditions are plain tags, and their row gets no button: SummaryActions has no action for
  // them.
  for (const PatientCondition& c : summary->conditions) conditions.push_back(new Tag(qs(c.condition), status::amber));
  column->addWidget(summaryRow("Chronic Conditions", conditions, "None recorded", "summary.conditions.none", nullptr));

  std::vector<QWidget*> medications;
  for (const PatientMedication& m : summary->medications) {
    std::function<void()> click;
    // Same rule as for allergies: a medication can be clicked only with the permission and a
    // callback, and the handler keeps its own copy of it.
    if (a.mayRecordMedications && a.stopMedication) click = [run = a.stopMedication, m] { run(m); };
    auto* tag = new ActionTag(qs(medicationTagText(m)), status::blue, click);
    tag->setObjectName(qs("summary.medication." + m.medication));
    medications.push_back(tag);
  }
  column->addWidget(summaryRow("Current Medications", medications, "None recorded", "summary.medications.none",
                               addButton(a.mayRecordMedications, "summary.addMedication", a.addMedication)));

  std::vector<QWidget*> problems;
  for (const Problem& p : summary->problems) {
    std::function<void()> click;
    if (a.mayChangeProblems && a.resolveProblem) click = [run = a.resolveProblem, p] { run(p); };
    // The code comes before the term, so I10 with the term Hypertension reads "I10 Hypertension".
    auto* tag = new ActionTag(qs(p.icd10Code + " " + p.term), status::amber, click);
    tag->setObjectName(qs("summary.problem." + p.problemId));
    problems.push_back(tag);
  }
  column->addWidget(summaryRow("Active Problems", problems, "None on the list", "summary.problems.none",
                               addButton(a.mayChangeProblems, "summary.addProblem", a.addProblem)));

  // Holds one entry or none, so that a missing visit falls through to the empty text of summaryRow
  // like any other empty list.
  std::vector<QWidget*> last;
  if (summary->lastVisit) {
    last.push_back(valueText(storedTime(summary->lastVisit->openedAt, formatShortDate) + " \u00B7 " +
                                 visitTypeLabel(summary->lastVisit->type),
                             "profile.lastVisit"));
  }
  column->addWidget(summaryRow("Last Visit", last, "None yet", "summary.lastVisit.none", nullptr));

  std::vector<QWidget*> next;
  if (summary->nextAppointment) {
    next.push_back(valueText(storedTime(summary->nextAppointment->startsAt, formatDateTime) + " \u00B7 " +
                                 summary->nextAppointment->type,
                             "profile.nextAppointment"));
  }
  column->addWidget(summaryRow("Next Appointment", next, "None booked", "summary.nextAppointment.none", nullptr));
  return body;
}

}  // namespace

// summaryBody runs before the Panel base exists, which works because it is a free function that
// uses nothing of this object.
ClinicalSummaryPanel::ClinicalSummaryPanel(const std::optional<ClinicalSummary>& summary,
                                           const std::optional<Staleness>& staleness, SummaryActions actions,
                                           QWidget* trailing, QWidget* parent)
    : Panel("Clinical Summary", summaryBody(summary, staleness, actions), trailing, {}, std::nullopt, parent) {}

// --- NoteView ---

namespace {

// Shows one version of a note, the original or an amendment, from its sections and its diagnoses
// text. A superseded version has a shaded background and faint text; its diagnosis tags keep their
// colours.
QWidget* noteVersion(const QString& title, const std::map<std::string, std::string>& sections,
                     const std::string& diagnosesText, bool superseded, const QString& key) {
  auto* box = new QFrame;
  // The style sheet selects on this name, so it is the same for every version, and the version's
  // own key goes on the holder made by keyed(). The dot is escaped in the selector because a bare
  // one would start a class name.
  box->setObjectName("note.version");
  box->setProperty("superseded", superseded);
  box->setStyleSheet(superseded ? "QFrame#note\\.version { background: " + hexOf(colour::wash) + "; border-radius: 6px; }"
                                : "QFrame#note\\.version { background: transparent; }");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(4);
  const QString ink = superseded ? hexOf(colour::faint) : hexOf(colour::ink);
  QLabel* heading = plainLabel(title, "note.version.title");
  heading->setWordWrap(true);
  heading->setStyleSheet(QString("font-weight: 600; color: %1;").arg(superseded ? hexOf(colour::faint) : hexOf(status::blue)));
  column->addWidget(heading);
  // Goes by the list of sections and not by the map, whose order is alphabetical by key. Text
  // stored under a key that the list lacks is not shown.
  for (const NoteSection& s : noteSections()) {
    const auto it = sections.find(s.key);
    // A section left out or holding only white space gets no line, so a short note has no labels
    // without text.
    if (it == sections.end() || isBlank(it->second)) continue;
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    QLabel* label = columnLabel(s.label);
    // Replaces the label's whole style sheet, so the muted colour set by columnLabel gives way to
    // the faint one.
    if (superseded) label->setStyleSheet("color: " + hexOf(colour::faint) + ";");
    line->addWidget(label, 0, Qt::AlignTop);
    QLabel* text = plainLabel(qs(it->second), (std::string("note.section.") + s.key).c_str());
    text->setWordWrap(true);
    text->setStyleSheet("color: " + ink + ";");
    line->addWidget(text, 1);
    column->addLayout(line);
  }
  const std::vector<Diagnosis> diagnoses = diagnosesFromText(diagnosesText);
  if (!diagnoses.empty()) {
    auto* tags = new QWidget;
    auto* flow = new FlowLayout(tags, 6);
    flow->setContentsMargins(0, 4, 0, 0);
    for (const Diagnosis& d : diagnoses) {
      // Blue picks out the primary diagnosis among the others.
      auto* tag = new Tag(qs(diagnosisTagText(d)), d.primary ? status::blue : kGrey);
      tag->setObjectName("note.diagnosis");
      flow->addWidget(tag);
    }
    column->addWidget(tags);
  }
  return keyed(box, key);
}

}  // namespace

NoteView::NoteView(const NoteWithHistory& n, NameOf nameOf, std::function<void()> amend,
                   std::function<void()> history, QWidget* parent)
    : QFrame(parent) {
  const ClinicalNote& note = n.note;
  // Without a lookup the user's id is shown in place of the name. The lambda captures by reference
  // and so must not outlive the constructor.
  const auto name = [&](const std::string& id) { return nameOf ? nameOf(id) : id; };
  setObjectName(qs("note." + note.noteId));
  // The style sheet selects on this property because the object name differs from note to note. A
  // plain QFrame selector would also draw the border round the labels inside, as QLabel is a
  // QFrame.
  setProperty("noteBox", true);
  setStyleSheet("QFrame[noteBox=\"true\"] { border: 1px solid " + hexOf(colour::rule) + "; border-radius: 8px; background: " + hexOf(colour::white) + "; }");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 12);
  column->setSpacing(8);

  QLabel* line = plainLabel(qs("Consultation note \u00B7 " + storedTime(note.writtenAt, formatDateTime) + " \u00B7 " +
                               name(note.writtenBy) + mdcnSuffix(note.mdcnNumber)),
                            "note.header");
  line->setWordWrap(true);
  line->setStyleSheet("font-weight: 600; border: none;");
  std::vector<QWidget*> trail;
  if (note.status == "amended") {
    auto* tag = new Tag("Amended", status::amber);
    tag->setObjectName("note.amended");
    trail.push_back(tag);
  }
  // An empty callback leaves the button out altogether, so the caller decides by what it passes
  // whether history and amending are offered.
  if (history) {
    QPushButton* b = compactButton("History", "note.history");
    connect(b, &QPushButton::clicked, this, [history] { history(); });
    trail.push_back(b);
  }
  if (amend) {
    QPushButton* b = compactButton("Amend note", qs("note.amend." + note.noteId));
    connect(b, &QPushButton::clicked, this, [amend] { amend(); });
    trail.push_back(b);
  }
  // No leading parts. The header line shares the row with the tag and buttons while it has 260
  // pixels, and otherwise moves above them, so it is still read first.
  column->addWidget(new WrappingRow({}, line, trail, 260, true));

  // Empty means that the note as written still stands; otherwise it names the amendment that
  // replaced it. The flags below follow from it.
  const std::optional<NoteAmendment> current = n.current();
  column->addWidget(noteVersion("As written", sectionsOf(note), note.diagnoses, current.has_value(), "note.written"));
  for (const NoteAmendment& a : n.amendments) {
    const QString title = qs("Amended " + storedTime(a.amendedAt, formatDateTime) + " by " + name(a.amendedBy) +
                             ": " + a.reason);
    // With amendments A and B and B current, the original and A are faint and B stands out. Should
    // there be no current amendment, each one counts as superseded and the original stands out.
    const bool superseded = !current || current->amendmentId != a.amendmentId;
    column->addWidget(noteVersion(title, sectionsOf(a), a.diagnoses, superseded, qs("note.amendment." + a.amendmentId)));
  }
}

// --- VitalsTiles ---

namespace {

// The tint, the label and the frame take their colour from the argument, while the figure stays in
// ink. An empty value shows as a dash, so a tile can stand for a measurement that was not taken.
QWidget* tile(const QString& label, const std::string& value, const QString& unit, Argb colour, const char* key) {
  auto* box = new QFrame;
  box->setObjectName("vitals.tile");
  box->setFixedWidth(96);
  box->setStyleSheet("QFrame#vitals\\.tile { background: " + rgbaOf(colour, 0.08) + "; border-radius: 8px; }");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(2);
  QLabel* l = plainLabel(label);
  l->setStyleSheet("color: " + hexOf(colour) + "; font-size: 12px; font-weight: 600;");
  column->addWidget(l);
  QLabel* v = figureLabel(value.empty() ? QString("\u2013") : qs(value), 20, 600, colour::ink);
  // The key goes on the figure because the name of the box is taken by its style sheet selector.
  v->setObjectName(key);
  column->addWidget(v);
  QLabel* u = plainLabel(unit);
  u->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 11px;");
  column->addWidget(u);
  return box;
}

}  // namespace

VitalsTiles::VitalsTiles(const std::optional<Vital>& reading, std::optional<std::int64_t> ageYears, QWidget* parent)
    : QWidget(parent) {
  setObjectName("vitals.tiles");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // Returns before any reading is used, since everything below dereferences it.
  if (!reading) {
    column->addWidget(greyText("No readings yet.", "vitals.tiles.none"));
    return;
  }
  auto* tiles = new QWidget;
  auto* flow = new FlowLayout(tiles, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  // These four tiles appear for any reading, even where a value is missing. The three after them
  // are added only for a value that is present, so the row grows from four tiles to at most seven.
  flow->addWidget(tile("BP", bpText(*reading), "mmHg", status::green, "vitals.tile.bp"));
  flow->addWidget(tile("Pulse", wholeText(reading->pulse), "bpm", status::red, "vitals.tile.pulse"));
  flow->addWidget(tile("Temperature", temperatureText(reading->temperatureTenths), "\u00B0C", kViolet,
                       "vitals.tile.temperature"));
  flow->addWidget(tile("Weight", weightText(reading->weightG), "kg", status::blue, "vitals.tile.weight"));
  // The other readings, each when it was taken: triage takes all seven.
  if (reading->respiratoryRate) {
    flow->addWidget(tile("Resp. rate", wholeText(reading->respiratoryRate), "/min", status::amber, "vitals.tile.rr"));
  }
  if (reading->spo2) flow->addWidget(tile("SpO2", wholeText(reading->spo2), "%", status::blue, "vitals.tile.spo2"));
  if (reading->heightMm) {
    flow->addWidget(tile("Height", heightText(reading->heightMm), "cm", status::slate, "vitals.tile.height"));
  }
  column->addWidget(tiles);
  // Flagged by the limits triage suggests a category by.
  const VitalSigns signs{reading->systolic, reading->diastolic, reading->pulse,  reading->temperatureTenths,
                         reading->respiratoryRate, reading->spo2, reading->weightG, reading->heightMm};
  // Judges the same reading the tiles show. The signs above are filled by position, from systolic
  // to height, so their order has to follow the fields of VitalSigns.
  const TriageSuggestion flagged = triageSuggestion(signs, ageYears);
  // The line depends on the reasons and not on the category: a suggestion without reasons shows
  // nothing.
  if (!flagged.reasons.empty()) {
    std::string line = triageCategoryLabel(flagged.category) + ": ";
    // Puts a separator before every reason but the first, so two reasons A and B under the label
    // Urgent give "Urgent: A; B."
    for (std::size_t i = 0; i < flagged.reasons.size(); ++i) line += (i == 0 ? "" : "; ") + flagged.reasons[i];
    QLabel* flags = plainLabel(qs(line + "."), "vitals.flags");
    flags->setWordWrap(true);
    // Red is kept for emergencies; any other category with reasons is shown in the darkened amber.
    const Argb colour = flagged.category == TriageCategory::emergency ? status::red : darkened(status::amber);
    flags->setStyleSheet("color: " + hexOf(colour) + "; font-weight: 600;");
    column->addWidget(flags);
  }
}

// --- VitalsTrendTable ---

VitalsTrendTable::VitalsTrendTable(const std::vector<Vital>& readings, QWidget* parent) : QWidget(parent) {
  setObjectName("vitals.trend");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (readings.empty()) {
    column->addWidget(greyText("No readings yet.", "vitals.none"));
    return;
  }
  // The widths are repeated in each TableLine below and must stay the same in both, column by
  // column, or the figures drift from their headings. The nine fixed ones add up to 720, and the
  // notes have no fixed width.
  const std::vector<std::pair<QString, ColumnWidth>> header = {
      {"When", 150}, {"Source", 90},    {"BP", 80},        {"Pulse", 60},        {"Temp \u00B0C", 70},
      {"RR", 50},    {"SpO2", 60},      {"Weight kg", 80}, {"Height cm", 80},    {"Notes", std::nullopt}};
  // The header goes in first, so it is the top row of the frame and the readings follow it.
  std::vector<QWidget*> rows{new TableHeader(header)};
  // Walks the vector backwards and does not sort by time, so newest first holds only if the caller
  // passes the readings oldest first.
  for (auto it = readings.rbegin(); it != readings.rend(); ++it) {
    const Vital& v = *it;
    // Missing notes become an empty text, which keeps the line at ten cells like the header.
    auto* notes = new ElidedLabel(qs(v.notes.value_or("")));
    notes->setObjectName("vitals.notes");
    const auto cell = [](const std::string& text, const char* key) {
      QLabel* l = plainLabel(qs(text), key);
      return l;
    };
    QLabel* when = monoCell(qs(storedTime(v.recordedAt, formatDateTime)));
    when->setObjectName("vitals.when");
    auto* line = new TableLine({{when, 150},
                                {cell(vitalSourceText(v), "vitals.source"), 90},
                                {cell(bpText(v), "vitals.bp"), 80},
                                {cell(wholeText(v.pulse), "vitals.pulse"), 60},
                                {cell(temperatureText(v.temperatureTenths), "vitals.temperature"), 70},
                                {cell(wholeText(v.respiratoryRate), "vitals.rr"), 50},
                                {cell(wholeText(v.spo2), "vitals.spo2"), 60},
                                {cell(weightText(v.weightG), "vitals.weight"), 80},
                                {cell(heightText(v.heightMm), "vitals.height"), 80},
                                {notes, std::nullopt}});
    // The event id in the key tells the rows apart, while the cells have the same names in every
    // row.
    rows.push_back(keyed(line, qs("vitals.row." + v.eventId)));
  }
  column->addWidget(new TableFrame(920, rows));
}

// --- OrdersList ---

OrdersList::OrdersList(const std::vector<ClinicalOrder>& orders, std::function<void(const ClinicalOrder&)> cancel,
                       const QString& emptyText, bool showKind, const std::map<std::string, OrderProgress>& progress,
                       QWidget* parent)
    : QWidget(parent) {
  setObjectName("orders.list");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (orders.empty()) {
    column->addWidget(greyText(emptyText, "orders.none", 12));
    return;
  }
  // Rows keep the order of the vector; nothing here sorts or groups them.
  for (const ClinicalOrder& o : orders) {
    auto* row = new QFrame;
    row->setObjectName(qs("order." + o.orderId));
    row->setProperty("orderRow", true);
    row->setStyleSheet("QFrame[orderRow=\"true\"] { border: none; border-bottom: 1px solid " + hexOf(colour::rule) + "; }");
    auto* box = new QVBoxLayout(row);
    box->setContentsMargins(0, 8, 0, 8);
    std::vector<QWidget*> lead;
    QLabel* when = monoCell(qs(storedTime(o.raisedAt, formatDateTime)));
    when->setObjectName("order.when");
    when->setFixedWidth(kLabelColumn);
    lead.push_back(when);
    // Left out where the caller's list makes the kind plain; the summary then follows the date
    // directly.
    if (showKind) {
      QLabel* kind = plainLabel(qs(orderKindLabel(o.kind)), "order.kind");
      kind->setFixedWidth(kLabelColumn);
      kind->setWordWrap(true);
      kind->setStyleSheet("font-weight: 600;");
      lead.push_back(kind);
    }
    // An order without an entry in the map gives a null pointer, which the steps below take as no
    // progress known. The pointer refers into the caller's map, so no click handler may capture
    // it.
    const auto known = progress.find(o.orderId);
    const OrderProgress* made = known == progress.end() ? nullptr : &known->second;
    QLabel* summary = plainLabel(qs(orderSummary(o, made)), "order.summary");
    summary->setWordWrap(true);
    // Ignored horizontally, so a long summary does not ask for its full width: it takes what the
    // row gives it and wraps.
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    std::vector<QWidget*> trail;
    if (hasAllergyOverride(o)) {
      auto* tag = new Tag("Allergy override", status::red);
      tag->setObjectName("order.override");
      trail.push_back(tag);
    }
    const bool cancelled = o.status == "cancelled";
    // A price needs known progress that carries one, and a cancelled order does not show it.
    if (made && made->priceKobo && !cancelled) {
      QLabel* price = monoCell(qs(formatNaira(*made->priceKobo)));
      price->setObjectName("order.price");
      trail.push_back(price);
    }
    // Cancelled comes first, so an order cancelled while its progress still has a label reads
    // "Cancelled". After that the label from the progress is used, and "Raised" is left for orders
    // without progress.
    auto* state = cancelled ? new Tag("Cancelled", kGrey)
                  : made    ? new Tag(qs(made->label), made->colour)
                            : new Tag("Raised", status::green);
    state->setObjectName("order.status");
    trail.push_back(state);
    // Needs a callback, an order still raised, and no progress that rules it out. A raised order
    // with no known progress can be cancelled; one whose progress has cancellable false cannot.
    if (cancel && o.status == "raised" && (!made || made->cancellable)) {
      QPushButton* b = compactButton("Cancel", qs("order.cancel." + o.orderId));
      // Copies the order, because o refers into the caller's vector and the click comes after the
      // constructor has returned.
      connect(b, &QPushButton::clicked, this, [cancel, o] { cancel(o); });
      trail.push_back(b);
    }
    // Date, kind and tags stay together, and the summary drops below them when less than 200
    // pixels are left for it.
    box->addWidget(new WrappingRow(lead, summary, trail, 200, false));
    column->addWidget(row);
  }
}

// --- BreakGlassBar ---

BreakGlassBar::BreakGlassBar(QWidget* parent) : QFrame(parent) {
  // The bar only displays its text: it neither checks the grant nor records a read, so whoever
  // shows it has to remove it when the grant ends.
  setObjectName("breakglass.bar");
  setStyleSheet("QFrame#breakglass\\.bar { background: " + hexOf(status::red) + "; border-radius: 8px; }");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  QLabel* sign = plainLabel("\u26A0");
  sign->setStyleSheet("color: " + hexOf(colour::white) + "; font-size: 16px;");
  // Aligned to the top so that the sign stays beside the first line when the text wraps.
  row->addWidget(sign, 0, Qt::AlignTop);
  QLabel* text = plainLabel(
      "Break-glass access: you opened this record outside your normal scope. Every read is audited and reported to "
      "management.",
      "breakglass.text");
  text->setWordWrap(true);
  text->setStyleSheet("color: " + hexOf(colour::white) + "; font-weight: 600;");
  row->addWidget(text, 1);
}

// --- ReasonDialog ---

ReasonDialog::ReasonDialog(const QString& title, const QString& message, const QString& confirmLabel,
                           const QString& fieldLabel, QWidget* parent)
    : PopupDialog(parent) {
  setObjectName("reason.dialog");
  setWindowTitle(title);
  setMinimumWidth(440);
  setMaximumWidth(560);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  QLabel* heading = plainLabel(title, "reason.title");
  setTextStyle(heading, "title");
  column->addWidget(heading);
  QLabel* text = plainLabel(message, "reason.message");
  text->setWordWrap(true);
  column->addWidget(text);
  QLabel* label = plainLabel(fieldLabel, "reason.label");
  label->setWordWrap(true);
  label->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
  column->addWidget(label);
  text_ = new QLineEdit;
  // showReasonDialog finds the field by this name and uses the result without a check, so both
  // must change together.
  text_->setObjectName("reason.text");
  column->addWidget(text_);
  error_ = errorLabel("reason.error");
  column->addWidget(error_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* cancel = button(ButtonKind::text, "Cancel", "reason.cancel");
  QPushButton* ok = button(ButtonKind::filled, confirmLabel, "reason.confirm");
  // Enter may confirm here because confirm() turns down an empty field. showConfirmDialog has no
  // such check and makes Cancel the default.
  ok->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &ReasonDialog::confirm);
  connect(text_, &QLineEdit::returnPressed, this, &ReasonDialog::confirm);
  text_->setFocus();
}

// Closes the dialog only with a real reason: three spaces are trimmed to nothing, show the error
// and leave it open, while " transfer " is kept as "transfer".
void ReasonDialog::confirm() {
  const QString reason = text_->text().trimmed();
  if (reason.isEmpty()) {
    error_->setText("Give a reason.");
    error_->show();
    return;
  }
  // Set before accept(), because the callback that runs when the dialog ends reads reason(). Until
  // then it stays empty.
  reason_ = reason.toStdString();
  accept();
}

ReasonDialog* showReasonDialog(QWidget* context, const QString& confirmLabel, const QString& message,
                               const QString& title, ReasonAnswer answer, const QString& fieldLabel) {
  // The dialog takes title, message and confirm label, while this function takes confirm label,
  // message and title. All are QStrings, so a swap would compile and only show on screen.
  auto* dialog = new ReasonDialog(title, message, confirmLabel, fieldLabel, context);
  openModal(dialog, [dialog, answer = std::move(answer)] {
    // Any end other than acceptance, dismissal included, answers with none, so a caller can take a
    // present value as a confirmed reason. An empty answer callback is allowed.
    if (answer) answer(dialog->result() == QDialog::Accepted ? dialog->reason() : std::nullopt);
  });
  dialog->activateWindow();
  // Repeats the focus set in the constructor now that the dialog has been opened and activated, so
  // that typing goes straight into the field.
  dialog->findChild<QLineEdit*>("reason.text")->setFocus();
  return dialog;
}

PopupDialog* showConfirmDialog(QWidget* context, const QString& title, const QString& message,
                               const QString& confirmLabel, std::function<void(bool confirmed)> answer) {
  auto* dialog = new PopupDialog(context);
  dialog->setObjectName("confirm.dialog");
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(400);
  dialog->setMaximumWidth(520);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  QLabel* heading = plainLabel(title, "confirm.title");
  setTextStyle(heading, "title");
  column->addWidget(heading);
  QLabel* text = plainLabel(message, "confirm.message");
  text->setWordWrap(true);
  column->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* cancel = button(ButtonKind::text, "Cancel", "confirm.cancel");
  QPushButton* ok = button(ButtonKind::filled, confirmLabel, "confirm.ok");
  // Enter keeps the patient where they are.
  cancel->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(ok);
  column->addLayout(row);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // The answer comes through this callback and not through the return value; the pointer is
  // returned while the question is still open. Cancelling and dismissing both give false.
  openModal(dialog, [dialog, answer = std::move(answer)] {
    if (answer) answer(dialog->result() == QDialog::Accepted);
  });
  return dialog;
}

ReasonDialog* showBreakGlassDialog(QWidget* context, const QString& patientName, ReasonAnswer answer) {
  // Only asks for the reason: opening the record is up to the answer callback, which gets the
  // trimmed reason, or none if the user backs out.
  return showReasonDialog(context, "Open the record",
                          "Open the record of " + patientName +
                              " outside your normal scope. Access is granted at once and never blocked; the reason "
                              "is reported to management as a high-priority alert and every read is audited.",
                          "Break glass", std::move(answer), "Why you need this record now (required)");
}

}  // namespace morvanta::consulting
