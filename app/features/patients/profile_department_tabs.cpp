// The profile's tabs of what the departments hold about the patient, its
// account and its documents and messages. Each body is built from what the
// last reload read; an action opens another module's dialog or page, and a
// dialog that reports a change makes the profile reload.
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "features/billing/patient_account_panels.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/consulting_widgets.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_dialogs.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_dialogs.h"
#include "features/messages/engine_messages_model.h"
#include "features/messages/messages_panel.h"
#include "features/patients/patient_profile_screen.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/radiology/radiology_components.h"
#include "features/radiology/radiology_dialogs.h"
#include "features/shell/engine_shell_model.h"
#include "core/format.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline patients {
namespace {

// Stacks the widgets in vector order without outer margins. The layout makes each one a child of
// the new column, so callers hand over ownership and must not delete or reuse them. An empty
// vector gives an empty column.
QWidget* tabColumn(const std::vector<QWidget*>& items, int spacing) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : items) l->addWidget(item);
  return w;
}

// The key becomes the label's object name. Wrapping lets these long sentences break instead of
// forcing the panel wider.
QLabel* emptyText(const QString& text, const char* key) {
  QLabel* l = greyText(text, key);
  l->setWordWrap(true);
  return l;
}

// The trailing widget may be null, which is how a tab without a header button calls it.
QWidget* keyedPanel(const QString& title, QWidget* body, QWidget* trailing, Icon icon, const char* key) {
  auto* panel = new Panel(title, body, trailing, std::move(icon));
  panel->setObjectName(key);
  return panel;
}

// An icon, a semi-bold title over a grey subtitle; a press opens the row's page.
QWidget* openingRow(const std::string& key, const Icon& icon, Argb colour, const std::string& title,
                    const std::string& subtitle, std::function<void()> open) {
  // The frame holds the only copy of the open function, so whatever that function needs must be
  // captured by value; the callers below capture the id as a string of its own.
  auto* row = new PressableFrame(std::move(open));
  row->setObjectName(qs(key));
  row->setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  line->setSpacing(12);
  // Aligned to the top, so the icon stays beside the title when the title or subtitle wraps onto
  // more lines.
  line->addWidget(iconLabel(icon, qColour(colour), 22), 0, Qt::AlignTop);
  QLabel* head = plainLabel(qs(title));
  QFont semi = head->font();
  semi.setWeight(QFont::DemiBold);
  head->setFont(semi);
  head->setWordWrap(true);
  QLabel* under = plainLabel(qs(subtitle));
  under->setWordWrap(true);
  under->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  line->addWidget(tabColumn({head, under}, 2), 1);
  return row;
}

// A line of the documents panel: icon, text cut at its end, and a value at the right.
QWidget* documentRow(const QString& key, const Icon& icon, const QString& text, const QString& right) {
  auto* row = new QWidget;
  row->setObjectName(key);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(10);
  line->addWidget(iconLabel(icon, qColour(status::slate), 18));
  auto* title = new ElidedLabel(text);
  // Ignored drops the label's own width from the layout's reckoning. A long file line therefore
  // cannot push the value off the right edge: the title takes the space that is left, through its
  // stretch of 1, and is cut to fit.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(title, 1);
  QLabel* value = plainLabel(right);
  value->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  line->addWidget(value);
  return row;
}

}  // namespace

// Makes the answer function handed to the dialogs. A dialog may answer after the profile has been
// destroyed, so the guarded pointer is tested before anything touches this. An answer of false,
// meaning nothing changed, does not reload.
std::function<void(bool)> PatientProfileScreen::reloadWhenTrue() {
  QPointer<PatientProfileScreen> alive(this);
  return [this, alive](bool changed) {
    if (changed && alive) reload();
  };
}

// --- Laboratory and radiology ---

QWidget* PatientProfileScreen::labTab() {
  // The gates are asked before any result is read into a widget, so a refused role gets only the
  // refusal. When break-glass access is in force its bar goes in first, above the results.
  const ProfileGates g = gates();
  if (!g.canSeeResults) return refusedTab();
  std::vector<QWidget*> items;
  if (g.breakGlass) items.push_back(new BreakGlassBar);
  std::vector<QWidget*> cards;
  if (data_.labRequests.empty()) {
    cards.push_back(emptyText("No laboratory tests yet. They are ordered from the Consulting module during a visit.",
                              "profile.lab.none"));
  } else {
    // The lambda refers to this local by reference, so it is good only while the tab is being
    // built. It must not be stored in a card or a delayed call.
    const EffectivePermissions permissions = shell_.permissions();
    const Allows allowed = [&](std::string_view key) { return permissions.allows(key); };
    for (const LabRequestItem& item : cardOrder(data_.labRequests)) {
      // Stays empty when there is no laboratory model or the offer rule says no; the card is then
      // given an empty function. The model is tested first, so the later dereference in the
      // handler rests on this check.
      std::function<void()> acknowledge;
      if (models_.lab && offerAcknowledge(item.awaitingAcknowledgement(), signedIn(), allowed)) {
        acknowledge = [this, item] {
          // A zero timer opens the dialog from the event loop, after the card's own handler has
          // returned. With this as its context, the call is dropped if the profile is destroyed
          // first. The item is copied, since the loop's reference does not last beyond the build.
          QTimer::singleShot(0, this, [this, item] { showAcknowledgeDialog(this, item, *models_.lab, reloadWhenTrue()); });
        };
      }
      cards.push_back(new ReleasedResultCard(item, data_.staffNames, std::move(acknowledge)));
    }
  }
  items.push_back(keyedPanel("Laboratory results", tabColumn(cards, 12), nullptr, Icon::text("\u2697"), "profile.lab"));
  return tabColumn(items, 16);
}

QWidget* PatientProfileScreen::radiologyTab() {
  const ProfileGates g = gates();
  if (!g.canSeeImaging) return refusedTab();
  std::vector<QWidget*> items;
  if (g.breakGlass) items.push_back(new BreakGlassBar);
  std::vector<QWidget*> cards;
  if (data_.imagingRequests.empty()) {
    cards.push_back(emptyText("No imaging yet. It is ordered from the Consulting module during a visit.",
                              "profile.imaging.none"));
  } else {
    const EffectivePermissions permissions = shell_.permissions();
    const Allows allowed = [&](std::string_view key) { return permissions.allows(key); };
    EngineRadiologyModel* radiology = models_.radiology;
    // Without a radiology model the loader stays empty, and the reports are still shown. It
    // captures the model pointer and not this screen, so the model must outlive the cards that
    // hold the loader.
    BlobLoader loader;
    if (radiology) loader = [radiology](const std::string& sha) { return radiology->attachmentBytes(sha); };
    for (const ImagingRequestItem& item : cardOrder(data_.imagingRequests)) {
      std::function<void()> acknowledge;
      // The same laboratory key acknowledges a critical imaging finding.
      if (radiology && offerAcknowledge(item.awaitingAcknowledgement(), signedIn(), allowed)) {
        // Deferred and copied for the same reasons as in the laboratory tab. The model pointer was
        // found non-null just above and is captured as it was then.
        acknowledge = [this, item, radiology] {
          QTimer::singleShot(0, this, [this, item, radiology] {
            showImagingAcknowledgeDialog(this, item, *radiology, reloadWhenTrue());
          });
        };
      }
      cards.push_back(new ImagingReportCard(item, data_.staffNames, std::move(acknowledge), loader));
    }
  }
  items.push_back(
      keyedPanel("Imaging reports", tabColumn(cards, 12), nullptr, Icon::text("\u25C9"), "profile.imaging"));
  return tabColumn(items, 16);
}

// --- Admissions, maternity and immunisation ---

QWidget* PatientProfileScreen::admissionsTab() {
  std::vector<QWidget*> rows;
  if (data_.admissions.empty()) {
    rows.push_back(emptyText("No admission on this machine for this patient.", "profile.admissions.none"));
  }
  for (const AdmissionItem& item : data_.admissions) {
    // Only the exact status "open" gets the blue icon; any other value falls to the slate one, so
    // a new status would look like a finished admission.
    const bool open = item.admission.status == "open";
    const std::string id = item.admission.admissionId;
    rows.push_back(openingRow("profile.admission." + id, Icon::text(open ? "\u2617" : "\u2610"),
                              open ? status::blue : status::slate, admissionTitle(item), admissionSubtitle(item),
                              [this, id] {
                                // The page hook is optional. When it is not set, the row still
                                // shows but a press does nothing.
                                if (models_.pages.wardChart) models_.pages.wardChart(id);
                              }));
  }
  return keyedPanel("Admissions", tabColumn(rows, 4), nullptr, Icon::text("\u2617"), "profile.admissions");
}

QWidget* PatientProfileScreen::maternityTab() {
  // The refusal comes before data_.record is used. Past this point the record must be loaded
  // whenever a maternity model is present, because the offer rule reads the patient's sex from it.
  if (!gates().canSeePregnancies) return refusedTab();
  const EffectivePermissions permissions = shell_.permissions();
  const Allows allowed = [&](std::string_view key) { return permissions.allows(key); };
  // Null means no button: the panel is given it as its trailing widget either way.
  QPushButton* book = nullptr;
  if (models_.maternity && offerBookPregnancy(data_.record->patient.sex, allowed, data_.pregnancies)) {
    book = button(ButtonKind::tonal, "Book a pregnancy", "profile.bookPregnancy", Icon::text("+"));
    connect(book, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, &PatientProfileScreen::bookPregnancy); });
  }
  std::vector<QWidget*> rows;
  if (data_.pregnancies.empty()) {
    rows.push_back(emptyText("No pregnancy on record on this machine.", "profile.pregnancies.none"));
  }
  for (const PregnancyItem& item : data_.pregnancies) {
    // Tested the other way round from admissions: only "closed" turns slate, and any other status
    // counts as current and shows blue.
    const bool closed = item.pregnancy.status == "closed";
    const std::string id = item.pregnancy.pregnancyId;
    rows.push_back(openingRow("profile.pregnancy." + id, Icon::text(closed ? "\u2611" : "\u2640"),
                              closed ? status::slate : status::blue, pregnancyTitle(item), pregnancySubtitle(item),
                              [this, id] {
                                if (models_.pages.pregnancy) models_.pages.pregnancy(id);
                              }));
  }
  return keyedPanel("Pregnancies", tabColumn(rows, 4), book, Icon::text("\u2640"), "profile.pregnancies");
}

void PatientProfileScreen::bookPregnancy() {
  // Checked again here because this runs from a timer after the press, by when the profile may
  // have reloaded.
  if (!data_.record || !models_.maternity) return;
  // An empty name is passed to the dialog as no name at all, not as an empty string.
  const std::string name = bookingName(data_.record->patient);
  QPointer<PatientProfileScreen> alive(this);
  showBookPregnancyDialog(this, *models_.maternity, patientId_,
                          name.empty() ? std::nullopt : std::optional<std::string>(name),
                          [this, alive](const std::optional<Booked>& booked) {
                            // No booking, or a profile that has gone, ends it here. Otherwise the
                            // profile reloads before the new pregnancy's page opens, so the
                            // booking is already listed underneath. The pointer is tested a second
                            // time after the reload, in case the profile went away during it.
                            if (!booked || !alive) return;
                            reload();
                            if (alive && models_.pages.pregnancy) models_.pages.pregnancy(booked->pregnancyId);
                          });
}

QWidget* PatientProfileScreen::immunisationTab() {
  QPushButton* open = button(ButtonKind::text, "Open the card", "profile.openImmunisationCard");
  // Reads patientId_ at the moment of the press. Without a page hook the button does nothing.
  connect(open, &QPushButton::clicked, this, [this] {
    if (models_.pages.immunisationCard) models_.pages.immunisationCard(patientId_);
  });
  QWidget* body = nullptr;
  // An empty optional means there is no line to show, and the explanatory text is used instead. An
  // overdue line turns red; otherwise it keeps the ordinary ink colour.
  if (const std::optional<ImmunisationLine> line = immunisationLine(data_.immunisation)) {
    QLabel* summary = plainLabel(qs(line->text), "profile.immunisation.summary");
    summary->setWordWrap(true);
    summary->setStyleSheet(QString("font-weight: 600; color: %1;").arg(line->overdue ? hexOf(status::red) : hexOf(colour::ink)));
    body = summary;
  } else {
    body = emptyText("No vaccine on the schedule applies to this patient, and none has been given here.",
                     "profile.immunisation.none");
  }
  return keyedPanel("Immunisation", body, open, Icon::text("\u2695"), "profile.immunisation");
}

// --- Payments, documents and messages ---

QWidget* PatientProfileScreen::paymentsTab() {
  // Unlike the other tabs, the panel is built once and handed out again while statement_ is set.
  // Later calls therefore keep the permissions and patient summary of the first build. The record
  // must be loaded before that first call.
  if (!statement_) {
    statement_ = new PatientStatementPanel(billing_, shell_.permissions(), data_.record->summary(), takePayment_,
                                           models_.printing);
  }
  return statement_;
}

QWidget* PatientProfileScreen::documentsPanel() {
  const ProfileGates g = gates();
  const EffectivePermissions permissions = shell_.permissions();
  const Allows allowed = [&](std::string_view key) { return permissions.allows(key); };
  QPushButton* attach = nullptr;
  // The offer rule also weighs whether the record has been merged, so the button can be missing
  // even for a role that may attach documents.
  if (offerAttachDocument(g, allowed, data_.record->summary().isMerged())) {
    attach = button(ButtonKind::text, "Attach document", "profile.attachDocument", Icon::of(Mark::paperclip));
    connect(attach, &QPushButton::clicked, this, [this] {
      // Opened once the click has been dealt with, as the other dialogs are; a document that was
      // attached comes back as true and reloads the profile.
      QTimer::singleShot(0, this, [this] {
        showAttachDocumentDialog(this, models_.consulting, patientId_, reloadWhenTrue());
      });
    });
  }
  std::vector<QWidget*> rows;
  if (g.breakGlass) rows.push_back(new BreakGlassBar);
  // Two separate facts: photoBlob says the record names a photograph, data_.photo says its image
  // was read here. With the first set and the second empty, the row reads "Not on this device
  // yet". The empty text appears only when there is neither a photograph nor a document.
  const bool photo = data_.record->patient.photoBlob.has_value();
  if (!photo && data_.documents.empty()) {
    rows.push_back(emptyText("No documents yet. A photo added at registration or with Edit Patient appears here; "
                             "consent forms, letters and results are attached with Attach document.",
                             "profile.documents.none"));
  }
  if (photo) {
    rows.push_back(documentRow("profile.documents.photo", Icon::of(Mark::addImage), "Patient photograph",
                               data_.photo ? "Held" : "Not on this device yet"));
  }
  for (const PatientDocument& d : data_.documents) {
    rows.push_back(documentRow(qs("profile.document." + d.documentId), Icon::of(Mark::document), qs(documentLine(d)),
                               qs(storedTime(d.uploadedAt, formatShortDate))));
  }
  return keyedPanel("Documents", tabColumn(rows, 6), attach, Icon::text("\u2750"), "profile.documents");
}

QWidget* PatientProfileScreen::messagesTab() {
  // Refused with a text of its own, which names the missing permission, rather than through
  // refusedTab().
  if (!gates().canSeeMessages) {
    return refusalCard("Your role does not include the patient's messages (communications.view).",
                       "profile.messages.refused");
  }
  // Sending needs both a messages model and the permission; reading needs only the gate above.
  const bool maySend = models_.messages && allows("communications.send");
  return new MessagesPanel(data_.messages, maySend, [this] {
    // The panel keeps this callback, so the record and model are tested at each press. The name is
    // worked out before the timer starts and travels by value, while patientId_ is read when the
    // dialog opens.
    if (!data_.record || !models_.messages) return;
    const QString name = qs(messageName(data_.record->patient));
    QTimer::singleShot(0, this, [this, name] {
      showSendMessageDialog(this, *models_.messages, patientId_, name, reloadWhenTrue());
    });
  });
}

}  // namespace morvanta::patients
