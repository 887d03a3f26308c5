/*
 * Runs a five-step registration form from one state object. Typing or choosing writes to state_
 * and calls render(), which shows, hides and relabels the widgets to match; syncEditors() fills
 * the editors when the form comes from a draft or an earlier screen. syncing_ is raised while code
 * writes into editors, so that their signals are not taken for typing. Edits to the names, phone
 * or date of birth also start a timer whose search fills the duplicates panel. save() checks
 * fields, card and duplicates in that order before it sends the form; the destructor hands an
 * unfinished form to the patients model.
 */
#include "features/patients/register_patient_screen.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "features/shell/engine_shell_model.h"
#include "core/format.h"
#include "registry/patient_text.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/patient_widgets.h"
#include "widgets/stepper.h"

namespace morvanta::inline patients {

namespace {

// Shown twice, as the notice save() sets and as the warning in the duplicates panel, so the two
// read alike.
constexpr const char* kSimilarPatients = "Similar patients found. Please confirm before proceeding.";

// A confirmation holds for the candidates it was given for.
bool sameCandidates(const std::vector<DuplicateCandidate>& a, const std::vector<DuplicateCandidate>& b) {
  // Compares the patient ids place by place, and the length too, as both ends are given: {A, B}
  // against {A, B, C} is different, and so is {A, B} against {B, A}. A change in the other details
  // of the same patients leaves the lists the same.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const DuplicateCandidate& x, const DuplicateCandidate& y) {
    return x.summary.patientId == y.summary.patientId;
  });
}

// The constructor sets this when it takes back a registration that the same user had left.
constexpr const char* kLeftMessage =
    "The registration you had begun is back as you left it. Cancel empties the form.";

constexpr const char* kCameraMessage =
    "Camera support arrives with printing in this phase. Upload a photo from a file for now.";

// Failures of the side operations show nothing; the state stays as it was.
void quietly(const QString&) {}

// Whether `w` is named by one of `names`, alone or followed by a dot (a group of
// radio buttons).
bool namedAmong(const QWidget* w, const QStringList& names) {
  // The dot keeps one field's name from matching a longer one: "register.phone" does not name
  // "register.phone_alternate", while "register.sex" does name "register.sex.male".
  const QString name = w->objectName();
  return std::any_of(names.begin(), names.end(), [&](const QString& n) { return name == n || name.startsWith(n + '.'); });
}

// Only the shown text gets the capital: "married" reads "Married", while callers keep the
// lower-case value in the item's data or in a property. The test for empty text guards t[0], which
// an empty string does not have.
QString capitalisedQ(const std::string& text) {
  QString t = qs(text);
  if (!t.isEmpty()) t[0] = t[0].toUpper();
  return t;
}

QLabel* registerFieldLabel(const QString& text) {
  QLabel* l = plainLabel(text);
  l->setStyleSheet("color: " + hexOf(colour::inkSoft) + "; font-size: 12px; font-weight: 600;");
  return l;
}

// An error below a field, wrapped to at most two lines.
QLabel* registerErrorLabel(const std::string& key) {
  // Starts hidden and without text; render() fills and shows it when the state's messages hold its
  // key. The object name carries that key, as in "register.error.surname".
  QLabel* l = plainLabel(QString());
  l->setObjectName(qs("register.error." + key));
  l->setWordWrap(true);
  l->setStyleSheet(QString("color: %1; font-size: 12px;").arg(hexOf(status::red)));
  l->setMaximumHeight(l->fontMetrics().lineSpacing() * 2 + 4);
  l->hide();
  return l;
}

// Covers the two kinds of editor that textField() makes; another kind of widget reads as empty
// text.
QString editorText(QWidget* editor) {
  if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
  if (auto* text = qobject_cast<QPlainTextEdit*>(editor)) return text->toPlainText();
  return {};
}

void setEditorText(QWidget* editor, const QString& text) {
  // Setting the same text again would still move the cursor, and render() writes the allergy rows
  // back at every key typed in them. Without this test a clerk correcting the middle of a word
  // would be thrown out of place after one letter.
  if (editorText(editor) == text) return;
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setText(text);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) plain->setPlainText(text);
}

// The text of a tick box that wraps; a click on it ticks the box.
class BoxText : public QLabel {
 public:
  BoxText(const QString& text, QCheckBox* box) : QLabel(text), box_(box) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // click() acts as the user's own click does, so the box emits toggled and the handler that
  // writes the consent to the state runs.
  void mouseReleaseEvent(QMouseEvent*) override { box_->click(); }

 private:
  QCheckBox* box_;
};

QLabel* sectionTitle(const QString& text) {
  QLabel* l = plainLabel(text);
  setTextStyle(l, "title");
  return l;
}

// The photograph, scaled to fill its rounded square and cropped, or a
// person drawn in its place.
class PhotoFrame : public QLabel {
 public:
  // paintEvent() places the drawn person by fixed coordinates that fit this size; change both
  // together.
  PhotoFrame() {
    setObjectName("register.photo");
    setFixedSize(140, 140);
  }
  void setBytes(const std::optional<Bytes>& bytes) {
    // Decoded once per photo, not at every drawing of the screen.
    if (bytes == shown_) return;
    shown_ = bytes;
    // Emptied before the decoding, so that a photo taken away, or bytes QImage cannot read, leaves
    // a null image and the person is drawn instead of the previous photo.
    image_ = QImage();
    if (bytes) image_.loadFromData(bytes->data(), static_cast<int>(bytes->size()));
    update();
  }
  bool showsPhoto() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(shape, qColour(colour::wash));
    // Both drawings below run past the square and rely on this clip for their rounded edge.
    p.setClipPath(shape);
    if (!image_.isNull()) {
      // The shorter side is made to fit and the longer one overhangs equally at both ends. An
      // image of 200 x 100 becomes 280 x 140 in the 140-pixel square and is drawn from x = (140 -
      // 280) / 2 = -70, so 70 pixels are cut at the left and 70 at the right.
      const QSizeF covered = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
      p.drawImage(QRectF(QPointF((width() - covered.width()) / 2, (height() - covered.height()) / 2), covered), image_);
      return;
    }
    p.setBrush(qColour(colour::fieldBorder));
    p.setPen(Qt::NoPen);
    // The head is a circle of radius 24 around (70, 55). The ellipse below it runs from y = 88 to
    // 158, past the frame's foot at 140, so the clip leaves its upper part as the shoulders.
    p.drawEllipse(QPointF(70, 55), 24, 24);
    p.drawEllipse(QRectF(28, 88, 84, 70));
  }

 private:
  std::optional<Bytes> shown_;
  QImage image_;
};

}  // namespace

RegisterPatientScreen::RegisterPatientScreen(EngineShellModel& shell, EnginePatientsModel& patients, EngineLoop& loop,
                                             std::function<void(const RegisteredPatient&)> registered,
                                             std::function<void()> cancel,
                                             std::function<void(const std::string&)> openPatient, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      patients_(patients),
      loop_(loop),
      registered_(std::move(registered)),
      cancel_(std::move(cancel)),
      openPatient_(std::move(openPatient)) {
  // The order matters from here on: the widgets are built first, then the state is filled, from a
  // registration left behind if there is one, and syncEditors() and render() come last because
  // they use the widgets and the state alike.
  setObjectName("register.screen");
  duplicateTimer_ = new QTimer(this);
  duplicateTimer_->setSingleShot(true);
  duplicateTimer_->setInterval(kDuplicateDelayMs);
  connect(duplicateTimer_, &QTimer::timeout, this, &RegisterPatientScreen::findDuplicates);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The scrolled form must be its first page: render() and showEvent() know it as index 0. The
  // page that refuses the permission is added behind it, when it is first needed.
  whole_ = new QStackedWidget;
  outer->addWidget(whole_);

  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  content_->setObjectName("page");
  scroll_->setWidget(content_);
  whole_->addWidget(scroll_);
  auto* column = new QVBoxLayout(content_);
  pageColumn_ = column;
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);

  QPushButton* drafts = button(ButtonKind::outlined, "Drafts", "register.drafts");
  connect(drafts, &QPushButton::clicked, this, &RegisterPatientScreen::openDrafts);
  column->addWidget(new ScreenHeader("Register New Patient", "Capture patient details to create a new hospital record",
                                     {drafts}, {"Reception", "Register Patient"}));
  notice_ = plainLabel(QString(), "register.message");
  notice_->setWordWrap(true);
  notice_->hide();
  column->addWidget(notice_);

  // Its direction is also the record of the layout in use, which sideBySide() reads; resizeEvent()
  // turns it when the screen is narrow.
  work_ = new QBoxLayout(QBoxLayout::LeftToRight);
  work_->setSpacing(16);
  formColumn_ = buildForm();
  sideColumn_ = buildSide();
  work_->addWidget(formColumn_, 8, Qt::AlignTop);
  work_->addWidget(sideColumn_, 4, Qt::AlignTop);
  column->addLayout(work_);
  column->addStretch(1);

  titlePatients(shell_, "Patient Registration");
  // Asked once: the offer stays as it was while the screen is open.
  if (std::optional<std::optional<CardOffer>> offer = guardedNow(this, [this] { return patients_.cardOffer(); }, quietly)) {
    // The answer is wrapped twice: the outer optional is empty when the call gave no result, the
    // inner one when there is no offer. In both cases cardOffer stays empty, the card section
    // stays hidden and save() asks for no card.
    state_.cardOffer = *offer;
  }
  // The destructor tests this for null before it hands the form over, which it could not do with
  // the reference patients_.
  keeper_ = &patients_;
  // A registration is left and taken back under the user's id, so another user who signs in does
  // not get it. Without a session typist_ stays empty, and nothing is taken here or kept by the
  // destructor.
  if (std::optional<Session> session = patients_.host().session()) typist_ = session->userId();
  std::optional<EnginePatientsModel::RegistrationLeft> left =
      typist_.empty() ? std::nullopt : patients_.takeRegistration(typist_);
  if (left) {
    // Messages, duplicate candidates and the confirmation given for them do not come back: the
    // search below finds the candidates anew. The photo's bytes do come along, so loadPhoto() is
    // not needed here as it is in resume().
    state_.form = std::move(left->form);
    state_.step = left->step;
    state_.sameAddress = left->sameAddress;
    state_.treatmentConsent = left->treatmentConsent;
    state_.draftId = std::move(left->draftId);
    state_.photoBytes = std::move(left->photoBytes);
    state_.cardKind = std::move(left->cardKind);
    state_.chosenFamily = std::move(left->chosenFamily);
    state_.notice = kLeftMessage;
  }
  // render() writes the allergy rows and the age but leaves the other editors alone, so without
  // this call a form taken back would be in the state and yet look empty.
  syncEditors();
  render();
  if (left) scheduleDuplicates();
}

RegisterPatientScreen::~RegisterPatientScreen() {
  // The form is kept unless Cancel or a finished registration set finished_, nobody was signed in
  // when the screen opened, the model is gone, or the form still equals a new one. A step or
  // consent changed on an otherwise empty form is therefore not kept.
  duplicateTimer_->stop();
  // What was typed waits for its typist: the idle lock takes the screen away while
  // the patient steps off, and the PIN brings the clerk back to an empty form.
  if (finished_ || typist_.empty() || !keeper_ || state_.form == RegistrationForm{}) return;
  keeper_->keepRegistration({typist_, state_.form, state_.step, state_.sameAddress, state_.treatmentConsent,
                             state_.draftId, state_.photoBytes, state_.cardKind, state_.chosenFamily});
}

void RegisterPatientScreen::placeDuplicates() {
  // Narrow, the side column falls below a long form: while Save waits for the
  // clerk's answer the panel stands under the notice that asks for it. Only
  // then, so that typing never pushes the form down.
  const bool asking = state_.duplicatesConfirmed && !state_.candidates.empty();
  // Wide, the panel stays in the side column whether or not a confirmation is asked for. Narrow,
  // it moves to the page's column while asking is true and goes back once the confirmation is
  // withdrawn or no candidate is left.
  QVBoxLayout* home = sideBySide() || !asking ? sideLayout_ : pageColumn_;
  // render() comes here at every key; a panel already in its place is not taken out and put back.
  if (home->indexOf(duplicates_) >= 0) return;
  // In the side column index 1 lies between the photo panel and the next-step panel. In the page's
  // column the place is looked up from the notice. The widget itself moves, so its contents and
  // connections stay as they are.
  home->insertWidget(home == sideLayout_ ? 1 : pageColumn_->indexOf(notice_) + 1, duplicates_);
}

bool RegisterPatientScreen::sideBySide() const { return work_->direction() == QBoxLayout::LeftToRight; }

void RegisterPatientScreen::resizeEvent(QResizeEvent* event) {
  // The width comes from the event and counts for the whole screen, not for the form column.
  const bool wide = event->size().width() >= kSideBySideFrom;
  work_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  // In a row the factors 8 and 4 give the form two thirds of the free width and the side column
  // one third. Stacked, the same factors would divide the height, so they are set to 0 and each
  // column takes what it needs.
  work_->setStretch(0, wide ? 8 : 0);
  work_->setStretch(1, wide ? 4 : 0);
  work_->setAlignment(formColumn_, wide ? Qt::AlignTop : Qt::Alignment());
  work_->setAlignment(sideColumn_, wide ? Qt::AlignTop : Qt::Alignment());
  QWidget::resizeEvent(event);
  // Comes after the direction is set, since placeDuplicates() asks sideBySide() where the panel
  // belongs.
  placeDuplicates();
}

void RegisterPatientScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Done at the first showing alone: when the window is hidden and shown again, the focus stays
  // where the clerk had it.
  if (focusGiven_) return;
  focusGiven_ = true;
  // A focus already inside this screen is respected. On the refused page there is no step to type
  // in, so no field is looked for.
  QWidget* focused = window()->focusWidget();
  if (focused && isAncestorOf(focused)) return;
  if (QWidget* field = whole_->currentIndex() == 0 ? firstFocusable(steps_->currentWidget()) : nullptr) {
    field->setFocus(Qt::OtherFocusReason);
  }
}

// --- Building ---

QWidget* RegisterPatientScreen::textField(const std::string& key, const QString& label, bool required,
                                          const QString& hint, bool threeLines, const std::string& messageKey) {
  // Two keys may be at work: `key` names the form's field, the editor and its entry in editors_,
  // while messageKey is the one validation reports under. For "nok_name" the error label is filed
  // as "next_of_kin.name"; without a messageKey both are the same.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(registerFieldLabel(required ? label + " *" : label));
  QWidget* editor = nullptr;
  if (threeLines) {
    auto* plain = new QPlainTextEdit;
    plain->setPlaceholderText(hint);
    // A plain text edit would otherwise take the Tab key as text, and the keyboard could not go on
    // to the next field.
    plain->setTabChangesFocus(true);
    plain->setFixedHeight(plain->fontMetrics().lineSpacing() * 3 + 18);
    // A change made by code while syncing_ is raised comes from the state already; passing it to
    // set() would draw the screen again from within the writing.
    connect(plain, &QPlainTextEdit::textChanged, this, [this, key, plain] {
      if (!syncing_) set(key, plain->toPlainText());
    });
    editor = plain;
  } else {
    auto* line = new QLineEdit;
    line->setPlaceholderText(hint);
    connect(line, &QLineEdit::textChanged, this, [this, key](const QString& text) {
      if (!syncing_) set(key, text);
    });
    editor = line;
  }
  editor->setObjectName(qs("register." + key));
  // syncEditors() goes through this map and asks for each key's value in the form, so a key used
  // here must be one that registrationFieldValue() and setRegistrationField() know.
  editors_[key] = editor;
  column->addWidget(editor);
  const std::string shownUnder = messageKey.empty() ? key : messageKey;
  QLabel* error = registerErrorLabel(shownUnder);
  errors_[shownUnder] = error;
  column->addWidget(error);
  return box;
}

QWidget* RegisterPatientScreen::dropDown(const std::string& key, const QString& label,
                                         const std::vector<std::string>& values, bool capitalise) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(registerFieldLabel(label));
  auto* combo = new QComboBox;
  combo->setObjectName(qs("register." + key));
  // The blank first entry is how a choice is taken back: its empty data becomes none in the
  // handler below. The entries are added before the signal is connected, because adding the first
  // one already changes the current index.
  combo->addItem(QString(), QString());
  for (const std::string& v : values) combo->addItem(capitalise ? capitalisedQ(v) : qs(v), qs(v));
  connect(combo, &QComboBox::currentIndexChanged, this, [this, key, combo] {
    if (syncing_) return;
    const QString v = combo->currentData().toString();
    std::optional<std::string> value = v.isEmpty() ? std::nullopt : std::optional(v.toStdString());
    // A drop-down with a new key needs a line here and a case in syncEditors(), which reads every
    // key other than "marital_status" and "blood_group" as the genotype.
    if (key == "marital_status") state_.form.maritalStatus = value;
    if (key == "blood_group") state_.form.bloodGroup = value;
    if (key == "genotype") state_.form.genotype = value;
    render();
  });
  combos_[key] = combo;
  column->addWidget(combo);
  QLabel* error = registerErrorLabel(key);
  errors_[key] = error;
  column->addWidget(error);
  return box;
}

QWidget* RegisterPatientScreen::buildForm() {
  auto* card = new QFrame;
  card->setProperty("card", true);
  card->setObjectName("register.form");
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(14);
  stepper_ = new Stepper(std::vector<QString>(kRegistrationSteps.begin(), kRegistrationSteps.end()), "register.step.");
  // A tap moves to any step without checking the one being left, unlike Next; save() checks the
  // whole form in the end.
  connect(stepper_, &Stepper::tapped, this, [this](int step) {
    state_.step = step;
    render();
  });
  column->addWidget(stepper_);

  // The pages are found by the step's number, so they must be added in the order of
  // kRegistrationSteps, with the review at kReviewStep.
  steps_ = new QStackedWidget;
  steps_->addWidget(buildDemographics());
  steps_->addWidget(buildMedical());
  steps_->addWidget(buildNextOfKin());
  steps_->addWidget(buildAdditional());
  steps_->addWidget(buildReview());
  column->addWidget(steps_);

  auto* buttons = new QHBoxLayout;
  QPushButton* cancel = button(ButtonKind::text, "Cancel", "register.cancel");
  connect(cancel, &QPushButton::clicked, this, [this] {
    // Set before the callback, which may take the screen away: the destructor would otherwise keep
    // the form that was just cancelled.
    finished_ = true;
    if (cancel_) cancel_();
  });
  QPushButton* draft = button(ButtonKind::outlined, "Save as Draft", "register.saveDraft");
  connect(draft, &QPushButton::clicked, this, &RegisterPatientScreen::saveDraft);
  backButton_ = button(ButtonKind::outlined, "Back", "register.back");
  connect(backButton_, &QPushButton::clicked, this, &RegisterPatientScreen::back);
  nextButton_ = button(ButtonKind::filled, "Next", "register.next");
  connect(nextButton_, &QPushButton::clicked, this, &RegisterPatientScreen::next);
  saveButton_ = button(ButtonKind::filled, "Save Patient", "register.save");
  connect(saveButton_, &QPushButton::clicked, this, &RegisterPatientScreen::save);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  buttons->addWidget(draft);
  buttons->addWidget(backButton_);
  buttons->addWidget(nextButton_);
  buttons->addWidget(saveButton_);
  column->addLayout(buttons);
  return card;
}

QWidget* RegisterPatientScreen::buildDemographics() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(sectionTitle("Demographic Information"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(10);
  // Fields fill the grid row by row, two in a row. Cell 4, the date of birth, goes to row 2,
  // column 0, and cell 5, the age, to row 2, column 1, beside it. A field placed in between shifts
  // all that follow and parts such pairs.
  int cell = 0;
  const auto place = [&](QWidget* w) {
    grid->addWidget(w, cell / 2, cell % 2, Qt::AlignTop);
    ++cell;
  };
  place(textField("surname", "Surname", true));
  {
    auto* box = new QWidget;
    auto* c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(4);
    c->addWidget(registerFieldLabel("Hospital No."));
    auto* number = new QLineEdit;
    number->setObjectName("register.hospital_number");
    number->setPlaceholderText("Auto-generate on save");
    // Not entered in editors_, so no text typed here could reach the form and syncEditors() leaves
    // it alone; the number is given when the record is saved.
    number->setEnabled(false);
    c->addWidget(number);
    place(box);
  }
  place(textField("other_names", "Other Names", true));
  place(dropDown("marital_status", "Marital Status", {"single", "married", "divorced", "widowed", "separated"}, true));
  place(textField("date_of_birth", "Date of Birth", true, "YYYY-MM-DD"));
  {
    // The estimated age, or the age the date of birth gives, in one cell.
    auto* holder = new QWidget;
    auto* c = new QVBoxLayout(holder);
    c->setContentsMargins(0, 0, 0, 0);
    estimatedAge_ = textField("estimated_age", "Age (estimated)", false, "years");
    // The cast holds because textField() makes a QLineEdit unless three lines are asked for. The
    // hint is for input methods such as an on-screen keyboard and does not stop other characters
    // from being typed.
    static_cast<QLineEdit*>(editors_["estimated_age"])->setInputMethodHints(Qt::ImhDigitsOnly);
    c->addWidget(estimatedAge_);
    ageShown_ = new QWidget;
    auto* a = new QVBoxLayout(ageShown_);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(4);
    a->addWidget(registerFieldLabel("Age"));
    age_ = new QLineEdit;
    age_->setObjectName("register.age");
    age_->setReadOnly(true);
    a->addWidget(age_);
    c->addWidget(ageShown_);
    place(holder);
  }
  place(textField("occupation", "Occupation", false));
  {
    auto* box = new QWidget;
    auto* c = new QVBoxLayout(box);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(4);
    c->addWidget(registerFieldLabel("Sex *"));
    auto* row = new QHBoxLayout;
    sex_ = new QButtonGroup(this);
    for (const char* value : {"male", "female", "other"}) {
      auto* radio = new QRadioButton(capitalisedQ(value));
      radio->setObjectName(QString("register.sex.") + value);
      // The stored value travels with the button; the handler and syncEditors() read it from
      // there, not from the capitalised label.
      radio->setProperty("value", value);
      sex_->addButton(radio);
      row->addWidget(radio);
    }
    row->addStretch(1);
    // buttonClicked comes from a user's click and not from setChecked(), so this handler needs no
    // test of syncing_ when syncEditors() sets the buttons.
    connect(sex_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* b) {
      state_.form.sex = b->property("value").toString().toStdString();
      removeMessage("sex");
      render();
    });
    c->addLayout(row);
    QLabel* error = registerErrorLabel("sex");
    errors_["sex"] = error;
    c->addWidget(error);
    place(box);
  }
  place(textField("nationality", "Nationality", false));
  place(textField("phone", "Phone Number", true, "0803 123 4567"));
  place(textField("state_of_origin", "State of Origin", false));
  place(textField("phone_alternate", "Alternate Phone", false, "optional"));
  place(textField("lga", "Local Government Area", false));
  place(textField("religion", "Religion", false));
  place(textField("email", "Email Address", false));
  place(textField("preferred_language", "Preferred Language", false));
  for (const char* phone : {"phone", "phone_alternate"}) {
    static_cast<QLineEdit*>(editors_[phone])->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  }
  static_cast<QLineEdit*>(editors_["email"])->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  column->addLayout(grid);
  column->addWidget(textField("residential_address", "Residential Address", true, {}, true));
  sameAddress_ = new QCheckBox("Correspondence address is the same as residential");
  sameAddress_->setObjectName("register.sameAddress");
  // Ticked before the signal is connected, so the handler below does not run while the form is
  // still being built.
  sameAddress_->setChecked(true);
  connect(sameAddress_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    state_.sameAddress = on;
    if (on) {
      const std::string& residential = state_.form.residentialAddress;
      // The trimming only decides whether there is an address: blanks alone give none, while "12
      // Marina Road " is copied with its last blank, just as it stands in the residential field.
      state_.form.correspondenceAddress =
          trimmedOrNone(residential) ? std::optional(residential) : std::nullopt;
      // The text is already in the form; without the flag the editor's signal would send it
      // through set() a second time. When the box is unticked nothing is copied or cleared, so the
      // clerk starts from the address last mirrored.
      syncing_ = true;
      setEditorText(editors_["correspondence_address"], qs(residential));
      syncing_ = false;
    }
    render();
  });
  column->addWidget(sameAddress_);
  correspondence_ = textField("correspondence_address", "Correspondence Address", false, {}, true);
  column->addWidget(correspondence_);
  return page;
}

void RegisterPatientScreen::addAllergyRow() {
  // The row belongs to a position in the form's list, not to one particular allergy. Rows are made
  // once and not destroyed on removal, so the index captured in the handlers below stays right for
  // the life of the screen.
  const int index = static_cast<int>(allergies_.size());
  const QString prefix = QString("register.allergy.%1.").arg(index);
  AllergyEditors row;
  row.row = new QWidget;
  auto* column = new QVBoxLayout(row.row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* line = new QHBoxLayout;
  row.substance = new QLineEdit;
  row.substance->setObjectName(prefix + "substance");
  row.substance->setPlaceholderText("Substance");
  row.reaction = new QLineEdit;
  row.reaction->setObjectName(prefix + "reaction");
  row.reaction->setPlaceholderText("Reaction");
  row.severity = new QComboBox;
  row.severity->setObjectName(prefix + "severity");
  for (const char* s : {"mild", "moderate", "severe"}) row.severity->addItem(capitalisedQ(s), QString(s));
  auto* remove = new QToolButton;
  remove->setObjectName(prefix + "remove");
  remove->setText(QString::fromUtf8("\u2715"));
  remove->setToolTip("Remove");
  line->addWidget(row.substance, 3);
  line->addWidget(row.reaction, 3);
  line->addWidget(row.severity, 2);
  line->addWidget(remove);
  column->addLayout(line);
  row.error = plainLabel(QString());
  row.error->setObjectName(QString("register.error.allergies.%1").arg(index));
  row.error->setStyleSheet(QString("color: %1; font-size: 12px;").arg(hexOf(status::red)));
  row.error->setWordWrap(true);
  row.error->hide();
  column->addWidget(row.error);
  allergyRows_->addWidget(row.row);

  // Looked up at each signal, not kept as a pointer: adding or erasing an allergy may move the
  // list's elements. It is null for a row that stands beyond the end of the list, which is then
  // hidden.
  const auto at = [this, index]() -> Allergy* {
    return index < static_cast<int>(state_.form.allergies.size()) ? &state_.form.allergies[index] : nullptr;
  };
  connect(row.substance, &QLineEdit::textChanged, this, [this, at](const QString& text) {
    if (syncing_) return;
    if (Allergy* a = at()) a->substance = text.toStdString();
    render();
  });
  connect(row.reaction, &QLineEdit::textChanged, this, [this, at](const QString& text) {
    if (syncing_) return;
    // Blank text is stored as no reaction, so an emptied field and one never filled in are the
    // same to the form.
    if (Allergy* a = at()) a->reaction = trimmedOrNone(text.toStdString()) ? std::optional(text.toStdString()) : std::nullopt;
    render();
  });
  connect(row.severity, &QComboBox::currentIndexChanged, this, [this, at, combo = row.severity] {
    if (syncing_) return;
    const QString v = combo->currentData().toString();
    if (Allergy* a = at()) a->severity = v.isEmpty() ? "mild" : v.toStdString();
    render();
  });
  // Takes the allergy out of the form and leaves the widgets to render(). With penicillin and
  // latex listed, removing row 0 leaves latex at index 0: render() writes it into row 0 and hides
  // row 1.
  connect(remove, &QToolButton::clicked, this, [this, index] {
    if (index < static_cast<int>(state_.form.allergies.size())) {
      state_.form.allergies.erase(state_.form.allergies.begin() + index);
    }
    render();
  });
  allergies_.push_back(row);
}

QWidget* RegisterPatientScreen::buildMedical() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(sectionTitle("Medical Information"));
  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  row->addWidget(dropDown("blood_group", "Blood Group", {"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"}, false));
  row->addWidget(dropDown("genotype", "Genotype", {"AA", "AS", "SS", "AC", "SC", "CC"}, false));
  column->addLayout(row);
  column->addWidget(registerFieldLabel("Allergies"));
  // Empty to begin with; render() has addAllergyRow() fill it as the form's list grows.
  allergyRows_ = new QVBoxLayout;
  allergyRows_->setSpacing(6);
  column->addLayout(allergyRows_);
  QLabel* allergiesError = registerErrorLabel("allergies");
  errors_["allergies"] = allergiesError;
  column->addWidget(allergiesError);
  QPushButton* add = button(ButtonKind::text, "Add allergy", "register.addAllergy");
  connect(add, &QPushButton::clicked, this, [this] {
    // The order is fixed: the entry goes into the form, render() then makes a row for it or shows
    // a hidden one again, and the focus can go to that row. "mild" is the first choice of the
    // severity box, so the box and the form agree from the start.
    state_.form.allergies.push_back(Allergy{"", std::nullopt, "mild"});
    render();
    // The clerk goes on typing the substance, not at the button again.
    allergies_[state_.form.allergies.size() - 1].substance->setFocus(Qt::OtherFocusReason);
  });
  column->addWidget(add, 0, Qt::AlignLeft);
  column->addWidget(textField("chronic_conditions", "Chronic Conditions", false,
                              "Separate with commas, e.g. Hypertension, Diabetes"));
  column->addWidget(textField("current_medications", "Current Medications", false,
                              "Separate with commas, e.g. Amlodipine 5 mg once daily"));
  column->addWidget(textField("disability", "Disability", false, "optional"));
  return page;
}

QWidget* RegisterPatientScreen::buildNextOfKin() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(sectionTitle("Next of Kin"));
  QLabel* line = plainLabel("Who to contact about this patient. Leave blank if none is given now; it can be added later.");
  line->setWordWrap(true);
  setTextStyle(line, "small");
  column->addWidget(line);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(14);
  // Its error is reported under another key than its text, as are those of the relationship and
  // phone below, hence the last argument.
  grid->addWidget(textField("nok_name", "Full Name", false, {}, false, "next_of_kin.name"), 0, 0, Qt::AlignTop);
  grid->addWidget(textField("nok_relationship", "Relationship", false, QString::fromUtf8("Wife, Son, Brother…"), false,
                            "next_of_kin.relationship"),
                  0, 1, Qt::AlignTop);
  grid->addWidget(textField("nok_phone", "Phone Number", false, "0803 987 6543", false, "next_of_kin.phone"), 1, 0,
                  Qt::AlignTop);
  static_cast<QLineEdit*>(editors_["nok_phone"])->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  column->addLayout(grid);
  column->addWidget(textField("nok_address", "Address", false, {}, true));
  column->addStretch(1);
  return page;
}

QWidget* RegisterPatientScreen::buildAdditional() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(sectionTitle("Additional Details"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(14);
  grid->addWidget(textField("nin", "National Identification Number (NIN)", false, "11 digits, optional"), 0, 0,
                  Qt::AlignTop);
  grid->addWidget(textField("previous_hospital_number", "Previous Hospital Number", false,
                            "from a paper card or another facility"),
                  0, 1, Qt::AlignTop);
  grid->addWidget(textField("nhia_enrollee_number", "NHIA Enrollee Number", false), 1, 0, Qt::AlignTop);
  grid->addWidget(textField("hmo_scheme_id", "HMO Scheme", false), 1, 1, Qt::AlignTop);
  grid->addWidget(textField("hmo_enrollee_number", "HMO Enrollee Number", false), 2, 0, Qt::AlignTop);
  column->addLayout(grid);
  column->addWidget(sectionTitle("Consent (NDPA 2023)"));
  // Long sentences: the box, and its text wrapping beside it.
  const auto box = [column](const char* text, const char* key) {
    auto* b = new QCheckBox;
    b->setObjectName(key);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(b, 0, Qt::AlignTop);
    row->addWidget(new BoxText(text, b), 1);
    column->addLayout(row);
    return b;
  };
  treatment_ = box("The patient consents to the facility keeping their treatment records (required)",
                   "register.consent.treatment");
  communications_ = box("The patient agrees to reminders and results by SMS, WhatsApp or email",
                        "register.consent.communications");
  claims_ = box("The patient agrees to their data being shared with their HMO or NHIA for claims (required for "
                "insured visits)",
                "register.consent.claims");
  connect(treatment_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    // This consent is held in the state beside the form, and validation is given it separately,
    // while the other two belong to the form's own consent. A change clears the message that asked
    // for it.
    state_.treatmentConsent = on;
    removeMessage("consent");
    render();
  });
  connect(communications_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    state_.form.consent.communications = on;
    render();
  });
  connect(claims_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    state_.form.consent.claimsSharing = on;
    render();
  });
  QLabel* consentError = registerErrorLabel("consent");
  errors_["consent"] = consentError;
  // Below the treatment box, before the other two.
  column->insertWidget(column->count() - 2, consentError);
  // Must come after the label's insertion above, which counts from the end: the column held six
  // items then, so count() - 2 gave 4, right after the treatment row at 3. With the stretch
  // already added it would give 5, below the communications row.
  column->addStretch(1);
  return page;
}

QWidget* RegisterPatientScreen::buildReview() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(sectionTitle("Review & Save"));
  QLabel* line = plainLabel("Check the details. The hospital number is assigned when the record is saved.");
  line->setWordWrap(true);
  setTextStyle(line, "small");
  column->addWidget(line);
  // Stays empty until the review step is shown; renderReview() fills it.
  reviewBox_ = new QVBoxLayout;
  reviewBox_->setSpacing(6);
  column->addLayout(reviewBox_);

  // The card section stays built, so the family search keeps its focus while
  // its answers are drawn.
  cardBox_ = new QFrame;
  cardBox_->setObjectName("register.card");
  cardBox_->setProperty("card", true);
  auto* card = new QVBoxLayout(cardBox_);
  card->setContentsMargins(16, 12, 16, 12);
  card->addWidget(sectionTitle("Hospital card"));
  QLabel* cardLine =
      plainLabel("A new patient takes a card. The fee is added to their account now and paid at the cashier.");
  cardLine->setWordWrap(true);
  setTextStyle(cardLine, "small");
  card->addWidget(cardLine);
  cardChoices_ = new QVBoxLayout;
  card->addLayout(cardChoices_);
  // Holds everything about joining a family in one widget, so that renderCard() can hide it in one
  // go for the other kinds of card.
  familyBlock_ = new QWidget;
  auto* inner = new QVBoxLayout(familyBlock_);
  inner->setContentsMargins(24, 4, 0, 0);
  inner->addWidget(registerFieldLabel("Head of the family: name, hospital number or phone"));
  familySearch_ = new QLineEdit;
  familySearch_->setObjectName("register.card.familySearch");
  familySearch_->setPlaceholderText("Head of the family: name, hospital number or phone");
  familySearch_->addAction(QIcon(iconPixmap(Icon::of(Mark::search), qColour(status::slate), 16)),
                           QLineEdit::LeadingPosition);
  connect(familySearch_, &QLineEdit::textChanged, this, &RegisterPatientScreen::searchFamilies);
  inner->addWidget(familySearch_);
  familyList_ = new QVBoxLayout;
  inner->addLayout(familyList_);
  card->addWidget(familyBlock_);
  column->addWidget(cardBox_);

  reviewErrors_ = plainLabel(QString(), "register.reviewErrors");
  reviewErrors_->setWordWrap(true);
  reviewErrors_->setStyleSheet(QString("color: %1;").arg(hexOf(status::red)));
  column->addWidget(reviewErrors_);
  column->addStretch(1);
  return page;
}

QWidget* RegisterPatientScreen::buildSide() {
  auto* side = new QWidget;
  auto* column = new QVBoxLayout(side);
  // placeDuplicates() counts on the order built here: the photo panel at 0, the duplicates at 1,
  // the next step at 2.
  sideLayout_ = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto* photoBody = new QWidget;
  auto* photoRow = new QHBoxLayout(photoBody);
  photoRow->setContentsMargins(0, 0, 0, 0);
  photo_ = new PhotoFrame;
  photoRow->addWidget(photo_, 0, Qt::AlignTop);
  auto* photoButtons = new QVBoxLayout;
  QPushButton* upload = button(ButtonKind::outlined, "Upload Photo", "register.uploadPhoto");
  connect(upload, &QPushButton::clicked, this, &RegisterPatientScreen::uploadPhoto);
  QPushButton* camera = button(ButtonKind::text, "Use Camera", "register.useCamera");
  connect(camera, &QPushButton::clicked, this, &RegisterPatientScreen::useCamera);
  photoButtons->addWidget(upload);
  photoButtons->addWidget(camera);
  QLabel* hint = plainLabel("JPG or PNG. Larger images are reduced to 2048 px.");
  hint->setWordWrap(true);
  setTextStyle(hint, "small");
  photoButtons->addWidget(hint);
  photoButtons->addStretch(1);
  photoRow->addLayout(photoButtons, 1);
  column->addWidget(new Panel("Patient Photo", photoBody));

  // A lasting shell: renderSide() rebuilds what is in duplicatesBox_, and placeDuplicates() moves
  // the shell from one layout to the other.
  duplicates_ = new QWidget;
  duplicates_->setObjectName("register.duplicates");
  duplicatesBox_ = new QVBoxLayout(duplicates_);
  duplicatesBox_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(duplicates_);

  nextStep_ = plainLabel(QString(), "register.nextStep");
  nextStep_->setWordWrap(true);
  nextStep_->setStyleSheet("border: none;");
  column->addWidget(new Panel("Next Step", nextStep_, nullptr, Icon::of(Mark::info)));
  return side;
}

// --- Changes ---

void RegisterPatientScreen::removeMessage(const std::string& key) {
  // The whole key must match: removing "allergies" leaves "allergies.0" in place.
  std::erase_if(state_.messages, [&](const auto& m) { return m.first == key; });
}

void RegisterPatientScreen::set(const std::string& key, const QString& text) {
  // The answer is true when the text went to the correspondence address as well, which happens
  // while the two are the same. The form then holds both, and the hidden editor is brought in
  // line, so it shows the right text when the box is unticked.
  const bool mirrored = setRegistrationField(state_.form, key, text.toStdString(), state_.sameAddress);
  if (mirrored) {
    syncing_ = true;
    setEditorText(editors_["correspondence_address"], text);
    syncing_ = false;
  }
  removeMessage(key);
  render();
  // These are the values findDuplicates() searches by, so typing in the other fields starts no
  // search.
  if (key == "surname" || key == "other_names" || key == "phone" || key == "date_of_birth") scheduleDuplicates();
}

void RegisterPatientScreen::next() {
  if (state_.step >= kReviewStep) return;
  // The whole form is validated, but only this step's messages are kept: a next of kin or consent
  // still missing on a later step does not stop the clerk here. Messages left over from other
  // steps are dropped as well.
  state_.messages =
      messagesOfStep(validateRegistration(state_.form, state_.treatmentConsent, patients_.now()), state_.step);
  if (state_.messages.empty()) state_.step = std::min(state_.step + 1, kReviewStep);
  render();
}

void RegisterPatientScreen::back() {
  // Going back checks nothing, so a half-filled step can be left and its entries stay in the form.
  if (state_.step > 0) --state_.step;
  render();
}

void RegisterPatientScreen::save() {
  // Save and the duplicates panel's button both come here, and a second call while the first is
  // under way would register the patient twice.
  if (state_.saving) return;
  FieldMessageList messages = validateRegistration(state_.form, state_.treatmentConsent, patients_.now());
  if (!messages.empty()) {
    // Here the messages of all steps are kept, unlike in next(), so each step the clerk visits
    // shows its own. The screen jumps to the first step that has one, or to step 0 when no step
    // claims the messages.
    state_.messages = messages;
    state_.step = firstStepWithErrors(messages).value_or(0);
    state_.notice = "Some fields need attention before this patient can be saved.";
    render();
    return;
  }
  std::optional<CardChoice> choice;
  if (state_.cardOffer) {
    // No kind chosen reads as "", which matches no branch and leaves `choice` empty. A family
    // member needs a chosen family too; a family chosen earlier is ignored once the kind is
    // "personal" or "family".
    const std::string kind = state_.cardKind.value_or("");
    if (kind == "personal" || kind == "family") {
      choice = CardChoice{kind, std::nullopt};
    } else if (kind == "family_member" && state_.chosenFamily) {
      choice = CardChoice{kind, state_.chosenFamily->familyId};
    }
    if (!choice) {
      state_.step = kReviewStep;
      state_.notice = kind == "family_member" ? "Choose the family this patient joins, by its head."
                                               : "Choose the patient's hospital card before saving.";
      render();
      return;
    }
  }
  // The panel asks for a confirmation: the first Save with candidates shown
  // asks for it, the second one registers.
  if (!state_.candidates.empty() && !state_.duplicatesConfirmed) {
    // findDuplicates() withdraws this when a later search finds other candidates. If the clerk
    // confirmed for A and then corrects the phone so that A and B are found, the next Save asks
    // again.
    state_.duplicatesConfirmed = true;
    state_.notice = kSimilarPatients;
    render();
    return;
  }
  // Raised before the drawing, so that render() disables both save buttons while the task runs.
  state_.saving = true;
  render();
  // A copy, because the editors stay open while the task runs: the success message then speaks of
  // the form that was sent, not of later typing.
  const RegistrationForm form = state_.form;
  Task<RegisteredPatient> task = choice ? patients_.registerWithCard(form, *choice, state_.draftId)
                                        : patients_.registerPatient(form, state_.draftId);
  Guarded<RegisteredPatient> h;
  h.done = [this, form](RegisteredPatient patient) {
    // First of all, so that the destructor does not keep a form that is now a patient; the
    // callback comes last because it may lead away from this screen.
    finished_ = true;
    Snackbar::show(this, qs(registeredMessage(form, patient)));
    if (registered_) registered_(patient);
  };
  h.refused = [this](const Refused& refusal) {
    // A refusal about the card has no field to point at, so its text becomes the notice and the
    // step stays. Other refusals may name fields: their messages replace the old ones and the
    // screen goes to the first step concerned, or stays when none is.
    if (dynamic_cast<const CardRefused*>(&refusal)) {
      state_.notice = refusal.what();
    } else {
      FieldMessageList fields(refusal.fields().begin(), refusal.fields().end());
      state_.messages = fields;
      if (std::optional<int> step = firstStepWithErrors(fields)) state_.step = *step;
      state_.notice = refusal.what();
    }
  };
  h.always = [this] {
    // Without this reset a refused registration could not be tried again, as save() returns at
    // once while the flag is up.
    state_.saving = false;
    render();
  };
  guardedCall(loop_, this, std::move(task), std::move(h));
}

// Starting a timer that is already running begins its wait anew, so a name typed without a pause
// leads to one search, kDuplicateDelayMs after the last key.
void RegisterPatientScreen::scheduleDuplicates() { duplicateTimer_->start(); }

void RegisterPatientScreen::findDuplicates() {
  const RegistrationForm& f = state_.form;
  // A surname or a usable phone number is the least to search by; other names or a date of birth
  // alone do not start a search. When both have been deleted, the old candidates and their
  // confirmation go too, and the screen is redrawn only if there were some.
  if (!trimmedOrNone(f.surname) && !normalisePhone(f.phone)) {
    if (!state_.candidates.empty()) {
      state_.candidates.clear();
      state_.duplicatesConfirmed = false;
      render();
    }
    return;
  }
  std::optional<std::vector<DuplicateCandidate>> found = guardedNow(
      this,
      [this, &f] {
        return patients_.findPossibleDuplicates(f.surname, f.otherNames, f.dateOfBirth,
                                                std::optional<std::string>(f.phone));
      },
      quietly);
  emit duplicatesSearched();
  // A search that gave no result keeps the candidates shown before, and the confirmation with
  // them; an empty result, by contrast, clears the list. The signal above is sent in either case.
  if (!found) return;
  // Compared before the new list is moved in, which would leave nothing to compare with.
  if (!sameCandidates(state_.candidates, *found)) state_.duplicatesConfirmed = false;
  state_.candidates = std::move(*found);
  render();
}

void RegisterPatientScreen::uploadPhoto() {
  std::optional<std::optional<std::string>> stored =
      guardedNow(this, [this] { return patients_.pickAndStorePhoto(); }, quietly);
  // Ends here both when the call failed and when no photo was stored; the photo shown before
  // stays.
  if (!stored || !*stored) return;
  // The form holds only the reference to the stored photo. The bytes for drawing are kept beside
  // it in the state and are read by loadPhoto().
  state_.form.photoBlob = **stored;
  loadPhoto();
}

void RegisterPatientScreen::loadPhoto() {
  std::optional<Bytes> bytes;
  if (state_.form.photoBlob) {
    std::optional<std::optional<Bytes>> read =
        guardedNow(this, [this] { return patients_.photoBytes(*state_.form.photoBlob); }, quietly);
    // A failed reading keeps the photo on show, while a form without a photo goes on with empty
    // bytes. That is how resuming a draft without one clears the previous patient's photo.
    if (!read) return;
    bytes = *read;
  }
  state_.photoBytes = bytes;
  render();
}

void RegisterPatientScreen::useCamera() { Snackbar::show(this, kCameraMessage); }

void RegisterPatientScreen::saveDraft() {
  Guarded<std::string> h;
  h.done = [this](std::string id) {
    // Remembered so that the next save of the draft, and the registration itself, are sent with
    // the same id. The form is not validated here: a draft may be incomplete.
    state_.draftId = id;
    state_.notice = "Draft saved. Resume it from the Drafts button on this screen.";
    render();
  };
  h.refused = [](const Refused&) {};
  h.failed = quietly;
  guardedCall(loop_, this, patients_.saveDraft(state_.form, state_.draftId), std::move(h));
}

void RegisterPatientScreen::openDrafts() {
  std::optional<std::vector<Draft>> drafts = guardedNow(this, [this] { return patients_.listDrafts(); }, quietly);
  if (!drafts) return;
  auto* dialog = new PopupDialog(this);
  dialog->setObjectName("register.draftsDialog");
  // The dialog is opened without waiting for it and this function returns at once, so it has to
  // delete itself when closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Saved drafts");
  dialog->setMinimumWidth(380);
  auto* column = new QVBoxLayout(dialog);
  QLabel* title = plainLabel("Saved drafts");
  setTextStyle(title, "title");
  column->addWidget(title);
  if (drafts->empty()) {
    column->addWidget(plainLabel("No drafts saved on this device.", "register.drafts.none"));
  }
  for (const Draft& d : *drafts) {
    auto* entry = new QPushButton;
    entry->setObjectName(qs("register.draft." + d.id));
    entry->setFlat(true);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setStyleSheet("QPushButton { text-align: left; padding: 8px; border: none; }"
                         "QPushButton:hover { background: " + hexOf(colour::hover) + "; }");
    auto* lines = new QVBoxLayout(entry);
    lines->setContentsMargins(8, 6, 8, 6);
    QLabel* label = plainLabel(qs(d.label), "register.draft.label");
    label->setStyleSheet("font-weight: 600;");
    // The labels lie on top of the button; letting the mouse through makes a click on the text a
    // click on the entry.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QLabel* when = plainLabel(qs("Saved " + formatShortDate(d.savedAt) + ", " + formatClock(d.savedAt)),
                              "register.draft.saved");
    setTextStyle(when, "small");
    when->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(label);
    lines->addWidget(when);
    entry->setMinimumHeight(52);
    // A copy for the handler: the list of drafts is local and is gone by the time the entry is
    // clicked.
    const std::string id = d.id;
    connect(entry, &QPushButton::clicked, this, [this, dialog, id] {
      dialog->accept();
      state_.draftId = id;
      resume(id);
    });
    column->addWidget(entry);
  }
  dialog->open();
}

void RegisterPatientScreen::resume(const std::string& draftId) {
  std::optional<std::optional<Draft>> loaded = guardedNow(this, [&] { return patients_.loadDraft(draftId); }, quietly);
  if (!loaded || !*loaded) return;
  const Draft& draft = **loaded;
  // A draft brings the form alone: the step shown, the kind of card and the chosen family stay as
  // they were on the screen.
  state_.form = draft.form;
  const auto& corr = state_.form.correspondenceAddress;
  // The box is not stored and is worked out from the addresses: it is ticked when there is no
  // correspondence address or when it equals the residential one letter for letter, and unticked
  // for any other text, which then shows in its own field.
  state_.sameAddress = !corr || *corr == state_.form.residentialAddress;
  // A draft does not keep the consent; resuming one ticks the box.
  state_.treatmentConsent = true;
  state_.notice = "Draft from " + formatDateTime(draft.savedAt) + " resumed.";
  syncEditors();
  render();
  // Needed because the draft's form has the photo's reference but not its bytes; render() above
  // still drew the photo of the form before.
  loadPhoto();
  scheduleDuplicates();
}

void RegisterPatientScreen::searchFamilies(const QString& text) {
  const std::string query = text.trimmed().toStdString();
  // A shorter text searches nothing and leaves the last answers listed, so deleting the query does
  // not empty the list. From there on each change of the text searches at once, without a timer.
  if (query.size() < 2) return;
  std::optional<std::vector<FamilyOption>> found =
      guardedNow(this, [&] { return patients_.searchFamilies(query); }, quietly);
  if (!found) return;
  state_.families = std::move(*found);
  render();
}

// Every editor takes the text of the state's form.
void RegisterPatientScreen::syncEditors() {
  // Up for the whole method: the handlers for text, boxes and drop-downs test it, and the first of
  // them to run would otherwise write back to the form and draw while other editors still show the
  // old one. Allergies are left to render().
  syncing_ = true;
  for (const auto& [key, editor] : editors_) setEditorText(editor, qs(registrationFieldValue(state_.form, key)));
  sameAddress_->setChecked(state_.sameAddress);
  treatment_->setChecked(state_.treatmentConsent);
  communications_->setChecked(state_.form.consent.communications);
  claims_->setChecked(state_.form.consent.claimsSharing);
  for (const auto& [key, combo] : combos_) {
    std::optional<std::string> value = key == "marital_status" ? state_.form.maritalStatus
                                       : key == "blood_group"  ? state_.form.bloodGroup
                                                               : state_.form.genotype;
    // No value looks up "" and finds the blank entry at 0. A stored value the list lacks gives -1
    // and shows as blank too, but the form keeps it, since the handler does nothing while syncing_
    // is up.
    const int index = combo->findData(qs(value.value_or("")));
    combo->setCurrentIndex(index < 0 ? 0 : index);
  }
  // An exclusive group does not let its checked button be unchecked, so a form without a sex would
  // go on showing the last one. The rule is lifted while the buttons are set and put back after.
  sex_->setExclusive(false);
  for (QAbstractButton* b : sex_->buttons()) {
    b->setChecked(state_.form.sex && b->property("value").toString().toStdString() == *state_.form.sex);
  }
  sex_->setExclusive(true);
  syncing_ = false;
}

// --- Drawing ---

void RegisterPatientScreen::render() {
  // Asked at every drawing, so a permission taken away while the screen is open shows at the next
  // change. The refusing page is made once and used again, and nothing of the form below is
  // updated while it stands.
  if (!shell_.permissions().allows("patients.register")) {
    if (!refusal_) {
      refusal_ = new PermissionRefused("patients.register", shell_.permissions(), "register a patient.");
      whole_->addWidget(refusal_);
    }
    whole_->setCurrentWidget(refusal_);
    return;
  }
  whole_->setCurrentIndex(0);

  const int step = state_.step;
  // Worked out before shownStep_ takes the new number below. A negative shownStep_ means that
  // nothing was drawn yet, so the first drawing does not count as a move and leaves the focus to
  // showEvent().
  const bool stepMoved = shownStep_ >= 0 && step != shownStep_;
  // Not where the last step was left, at its foot by the button that moved on.
  // A new notice is read at the page's head, under the header, and the clerk
  // who gets one while the step stays (a draft saved, the card or the similar
  // patients to confirm, a refusal) clicked at its foot: the page goes up to it.
  const bool newNotice = state_.notice && (notice_->isHidden() || notice_->text() != qs(*state_.notice));
  if (step != shownStep_ || newNotice) {
    shownStep_ = step;
    scroll_->verticalScrollBar()->setValue(0);
  }
  // Must follow the test for a new notice, which compares the state with what the label still
  // shows from the last drawing.
  notice_->setVisible(state_.notice.has_value());
  notice_->setText(qs(state_.notice.value_or("")));
  // Bold red while any field message is open, even one on another step; otherwise the notice is
  // plain information in grey.
  notice_->setStyleSheet(state_.messages.empty() ? "color: " + hexOf(status::slate) + ";"
                                                 : QString("color: %1; font-weight: 600;").arg(hexOf(status::red)));
  stepper_->setCurrent(step);
  steps_->setCurrentIndex(step);
  // The body is as tall as the step shown, not as the tallest step.
  for (int i = 0; i < steps_->count(); ++i) {
    // A stacked widget asks for the room of its largest page, and pages whose policy is Ignored do
    // not count in that.
    steps_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == step ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
  steps_->adjustSize();
  // Next hides on the review step: the keyboard's focus goes to Save, in its
  // place, before Next hides. Left to Qt it would go on to what follows in the
  // tab order (the photo's upload), and the page would scroll to show it.
  const bool focusOnNext = nextButton_->hasFocus();
  backButton_->setVisible(step >= 1);
  saveButton_->setVisible(step == kReviewStep);
  if (focusOnNext && step == kReviewStep) saveButton_->setFocus();
  // Moved on from the form's own buttons, the keyboard goes on with the form:
  // into the step just opened, or to the first field its check stopped at.
  if (QWidget* focused = window()->focusWidget();
      step != kReviewStep && focused && formColumn_->isAncestorOf(focused) && !steps_->isAncestorOf(focused)) {
    // The keyboard is moved only when it stands on the stepper or the form's buttons. A focus
    // inside a step stays put, so the drawing at each key does not pull the clerk out of the field
    // being typed in.
    QWidget* field = nullptr;
    if (stepMoved) {
      field = firstFocusable(steps_->currentWidget());
    } else if (focusOnNext && !state_.messages.empty()) {
      QStringList named;
      // Message keys become widget names here: "phone" gives "register.phone", and "sex" gives
      // "register.sex", which namedAmong() extends to its radio buttons.
      for (const auto& m : state_.messages) named << qs("register." + m.first);
      field = firstFocusable(steps_->currentWidget(), [&named](const QWidget* w) { return namedAmong(w, named); });
    }
    if (field) field->setFocus(Qt::OtherFocusReason);
  }
  nextButton_->setVisible(step < kReviewStep);
  saveButton_->setEnabled(!state_.saving);
  saveButton_->setText(state_.saving                                              ? "Saving"
                       : state_.duplicatesConfirmed && !state_.candidates.empty() ? "Confirm and Save"
                                                                                   : "Save Patient");

  for (const auto& [key, label] : errors_) {
    // When a key has several messages the first one is shown. Without any the label is hidden and
    // emptied, so an old text cannot come back with it.
    auto it = std::find_if(state_.messages.begin(), state_.messages.end(), [&, &key = key](const auto& m) { return m.first == key; });
    label->setVisible(it != state_.messages.end());
    label->setText(it != state_.messages.end() ? qs(it->second) : QString());
  }

  // The age the date of birth gives replaces the estimated age.
  const std::optional<int> age =
      state_.form.dateOfBirth ? ageFrom(*state_.form.dateOfBirth, patients_.now()) : std::nullopt;
  // One of the two stands in the cell at a time. With no date of birth, or one that gives no age,
  // the estimate can be typed; its text stays in the form while the field is hidden.
  estimatedAge_->setVisible(!age);
  ageShown_->setVisible(age.has_value());
  age_->setText(age ? QString::number(*age) + " years" : QString());
  correspondence_->setVisible(!state_.sameAddress);

  // Allergy rows: made as they first appear, hidden when removed, each brought
  // in line with its own values.
  while (allergies_.size() < state_.form.allergies.size()) addAllergyRow();
  // Writing the rows sets off their handlers, and each of those calls render(); the flag keeps the
  // drawing from starting itself again.
  syncing_ = true;
  for (std::size_t i = 0; i < allergies_.size(); ++i) {
    AllergyEditors& row = allergies_[i];
    const bool present = i < state_.form.allergies.size();
    row.row->setVisible(present);
    // A row beyond the list keeps its old texts while hidden. They are overwritten here when a new
    // allergy takes its place.
    if (!present) continue;
    const Allergy& a = state_.form.allergies[i];
    setEditorText(row.substance, qs(a.substance));
    setEditorText(row.reaction, qs(a.reaction.value_or("")));
    // A severity the box does not list shows as its first entry, "mild", without changing the
    // value in the form.
    row.severity->setCurrentIndex(std::max(0, row.severity->findData(qs(a.severity))));
    const std::string key = "allergies." + std::to_string(i);
    auto it = std::find_if(state_.messages.begin(), state_.messages.end(), [&](const auto& m) { return m.first == key; });
    row.error->setVisible(it != state_.messages.end());
    row.error->setText(it != state_.messages.end() ? qs(it->second) : QString());
  }
  syncing_ = false;

  // step + 1 stays within the names because the review, the last step, is handled first: on step 0
  // the line names the step at index 1.
  nextStep_->setText(step == kReviewStep
                         ? "Click Save Patient to create the record and assign the hospital number."
                         : QString("Click Next to continue to %1.").arg(kRegistrationSteps[static_cast<std::size_t>(step + 1)]));
  if (step == kReviewStep) renderReview();
  renderSide();
  placeDuplicates();
  // Comes after renderSide(), which may have just replaced the button with a new hidden one that
  // has to be shown and enabled again. It appears on the review step once the first Save has asked
  // for the confirmation.
  if (duplicatesConfirm_) {
    duplicatesConfirm_->setVisible(step == kReviewStep && state_.duplicatesConfirmed && !state_.candidates.empty());
    duplicatesConfirm_->setEnabled(!state_.saving);
  }
}

void RegisterPatientScreen::renderReview() {
  // Drawn afresh only when a row reads otherwise: the rows taken away and put
  // back shrink the page for a moment, and the clerk's place at its foot is lost.
  std::vector<std::pair<std::string, std::string>> rows =
      reviewRows(state_.form, state_.treatmentConsent, patients_.now());
  if (rows == drawnReview_) {
    // Emptying the local list makes the loop below draw nothing, while the card and the errors
    // after it are still updated.
    rows.clear();
  } else {
    clearLayout(reviewBox_);
    drawnReview_ = rows;
  }
  for (const auto& [label, value] : rows) {
    auto* row = new QHBoxLayout;
    QLabel* l = plainLabel(qs(label), "register.review.label");
    l->setStyleSheet("color: " + hexOf(status::slate) + ";");
    l->setFixedWidth(180);
    QLabel* v = plainLabel(qs(value), "register.review.value");
    v->setWordWrap(true);
    v->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(l, 0, Qt::AlignTop);
    row->addWidget(v, 1);
    reviewBox_->addLayout(row);
    l->show();
    v->show();
  }
  // Hidden on the same condition on which save() skips the card, so a clerk is not asked for a
  // choice that cannot be seen.
  cardBox_->setVisible(state_.cardOffer.has_value());
  if (state_.cardOffer) renderCard();
  // Gathers the messages of all steps, since their own labels are on pages not shown now. Two
  // messages "A." and "B." read "Fix: A. B.".
  QStringList all;
  for (const auto& m : state_.messages) all << qs(m.second);
  reviewErrors_->setVisible(!all.isEmpty());
  reviewErrors_->setText(all.isEmpty() ? QString() : "Fix: " + all.join(' '));
}

void RegisterPatientScreen::renderCard() {
  // Needs an offer to be present; renderReview() tests that before the call.
  const CardOffer& offer = *state_.cardOffer;
  struct Choice {
    std::string kind;
    QString title;
    QString subtitle;
  };
  std::vector<Choice> choices;
  // A kind of card is offered only if the offer has a price for it. Joining a family costs nothing
  // and is listed without one.
  if (auto p = offer.prices.find("personal"); p != offer.prices.end()) {
    choices.push_back({"personal", "Personal card", qs(formatNaira(p->second))});
  }
  if (auto p = offer.prices.find("family"); p != offer.prices.end()) {
    choices.push_back({"family", "Family card",
                       qs(formatNaira(p->second) + ". This patient heads the family; up to " +
                          std::to_string(offer.familyMax) + " members join it free.")});
  }
  choices.push_back({"family_member", "Joins a family", "Free, on the family card of its head."});

  std::vector<std::string> drawn;
  // The subtitle is part of the comparison because it holds the price and the family's size: a new
  // price draws the choices afresh, and an unchanged offer leaves the button the clerk just
  // clicked in place.
  for (const Choice& c : choices) drawn.push_back(c.kind + '\n' + c.subtitle.toStdString());
  if (drawn != drawnCardChoices_) {
    drawnCardChoices_ = drawn;
    clearLayout(cardChoices_);
    for (const Choice& c : choices) {
      auto* radio = new QRadioButton(c.title);
      radio->setObjectName(qs("register.card." + c.kind));
      // The state decides which button is on. A second click on the chosen one would switch it off
      // by itself, but its handler calls render(), and the loop below checks it again.
      radio->setAutoExclusive(false);
      connect(radio, &QRadioButton::clicked, this, [this, kind = c.kind] {
        state_.cardKind = kind;
        // The notice may be the one that asked for a card, and this choice answers it.
        state_.notice.reset();
        render();
      });
      cardChoices_->addWidget(radio, 0, Qt::AlignLeft);
      QLabel* under = plainLabel(c.subtitle);
      under->setObjectName(qs("register.card." + c.kind + ".subtitle"));
      under->setWordWrap(true);
      under->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; margin-left: 24px;");
      cardChoices_->addWidget(under);
      // Drawn now, not at the next turn of the loop.
      radio->show();
      under->show();
    }
  }
  for (const Choice& c : choices) {
    if (auto* radio = findChild<QRadioButton*>(qs("register.card." + c.kind))) {
      radio->setChecked(state_.cardKind == c.kind);
    }
  }

  familyBlock_->setVisible(state_.cardKind == "family_member");
  if (state_.cardKind != "family_member") {
    // List and comparison are emptied together: if drawnFamilies_ kept its rows, coming back to
    // "family_member" would find no difference and leave the list blank. The families found and
    // the one chosen stay in the state and show again then.
    clearLayout(familyList_);
    drawnFamilies_.clear();
    return;
  }
  std::vector<std::string> families;
  for (const FamilyOption& f : state_.families) {
    // Holds everything a row shows, so a family that goes from 3 to 4 joined members is drawn
    // anew, and so is one that has become full.
    families.push_back(f.familyId + '\n' + f.head.surname + '\n' + f.head.otherNames + '\n' + f.head.hospitalNumber +
                       '\n' + std::to_string(f.joined) + '/' + std::to_string(f.max));
  }
  const auto familyKey = [](const std::string& familyId) { return qs("register.card.family." + familyId); };
  if (families != drawnFamilies_) {
    drawnFamilies_ = families;
    clearLayout(familyList_);
    for (const FamilyOption& f : state_.families) {
      const QString title = qs(f.head.surname + ", " + f.head.otherNames + " · " + f.head.hospitalNumber);
      const QString subtitle =
          f.full() ? qs("Full: " + std::to_string(f.joined) + " of " + std::to_string(f.max) + " members")
                   : qs(std::to_string(f.joined) + " of " + std::to_string(f.max) + " members joined");
      auto* radio = new QRadioButton(title);
      radio->setObjectName(familyKey(f.familyId));
      radio->setAutoExclusive(false);
      // A full family is listed with its count but cannot be chosen, so the clerk sees why.
      radio->setEnabled(!f.full());
      // A copy, since the next search replaces state_.families; the chosen family is kept whole,
      // and save() takes its id from there.
      const FamilyOption option = f;
      connect(radio, &QRadioButton::clicked, this, [this, option] {
        state_.chosenFamily = option;
        render();
      });
      familyList_->addWidget(radio, 0, Qt::AlignLeft);
      QLabel* under = plainLabel(subtitle);
      under->setObjectName(familyKey(f.familyId) + ".subtitle");
      under->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; margin-left: 24px;");
      familyList_->addWidget(under);
      radio->show();
      under->show();
    }
  }
  for (const FamilyOption& f : state_.families) {
    if (auto* radio = findChild<QRadioButton*>(familyKey(f.familyId))) {
      radio->setChecked(state_.chosenFamily && state_.chosenFamily->familyId == f.familyId);
    }
  }
}

void RegisterPatientScreen::renderSide() {
  // The cast holds because buildSide() makes photo_ a PhotoFrame.
  static_cast<PhotoFrame*>(photo_)->setBytes(state_.photoBytes);

  const QString asOf = qs("Registered as of " + formatClock(patients_.now()) + " on this device.");
  std::vector<std::string> ids;
  // The detail is joined to the id so that a changed reason or text for the same patient also
  // leads to a new drawing.
  for (const DuplicateCandidate& c : state_.candidates) ids.push_back(c.summary.patientId + duplicateDetail(c));
  // Rebuilt only when the candidates change: typing redraws the screen at
  // every key.
  if (duplicatesDrawn_ && ids == drawnCandidates_) {
    // The time moves on at each drawing, so this one label is updated in the panel that stays.
    if (QLabel* l = findChild<QLabel*>("register.duplicates.asOf")) l->setText(asOf);
    return;
  }
  // An empty list of candidates equals the empty drawnCandidates_ of a new screen; without this
  // flag the panel saying that none was found would not be built the first time.
  duplicatesDrawn_ = true;
  drawnCandidates_ = ids;
  clearLayout(duplicatesBox_);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  QWidget* badge = nullptr;
  std::optional<Argb> tint;
  if (state_.candidates.empty()) {
    QLabel* none = plainLabel("No similar patient found yet. The list updates as the name, phone and date of birth are "
                              "typed.",
                              "register.duplicates.none");
    none->setWordWrap(true);
    setTextStyle(none, "small");
    column->addWidget(none);
  } else {
    badge = new CountBadge(static_cast<int>(state_.candidates.size()));
    tint = colour::amberWash;
    QLabel* warning = plainLabel(kSimilarPatients);
    warning->setWordWrap(true);
    warning->setStyleSheet(QString("color: %1; font-weight: 600;").arg(hexOf(darkened(status::amber))));
    column->addWidget(warning);
    // The choice the warning asks for, beside it once Save has asked.
    QPushButton* confirm = button(ButtonKind::filled, "Confirm and Save", "register.duplicates.confirm");
    // The same save() as the form's button. It is hidden until duplicatesConfirmed is set, so a
    // click on it passes the duplicates check and goes on to register, provided fields and card
    // still hold.
    connect(confirm, &QPushButton::clicked, this, &RegisterPatientScreen::save);
    confirm->hide();
    duplicatesConfirm_ = confirm;
    column->addWidget(confirm, 0, Qt::AlignLeft);
    for (const DuplicateCandidate& c : state_.candidates) {
      auto* entry = new QHBoxLayout;
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      QLabel* name = plainLabel(qs(c.summary.surname + ", " + c.summary.otherNames));
      name->setObjectName(qs("register.duplicate." + c.summary.patientId));
      name->setStyleSheet("font-weight: 700;");
      name->setWordWrap(true);
      QLabel* detail = plainLabel(qs(duplicateDetail(c)), "register.duplicate.detail");
      detail->setWordWrap(true);
      setTextStyle(detail, "small");
      texts->addWidget(name);
      texts->addWidget(detail);
      entry->addLayout(texts, 1);
      QPushButton* view = button(ButtonKind::text, "View", qs("register.duplicate.view." + c.summary.patientId));
      const std::string id = c.summary.patientId;
      connect(view, &QPushButton::clicked, this, [this, id] {
        // finished_ is not set here: if opening the patient takes this screen away, the destructor
        // keeps the form for the clerk's return.
        if (openPatient_) openPatient_(id);
      });
      entry->addWidget(view, 0, Qt::AlignTop);
      column->addLayout(entry);
    }
  }
  QLabel* as = plainLabel(asOf, "register.duplicates.asOf");
  setTextStyle(as, "small");
  column->addWidget(as);
  auto* panel = new Panel("Possible Duplicates", body, badge, Icon::of(Mark::personSearch), tint);
  duplicatesBox_->addWidget(panel);
  panel->show();
}

}  // namespace morvanta::patients
