/*
 * Draws a row for each printer role with its current printer, and lets the user choose, clear or
 * test that printer through the printing model. Free functions turn a stored printer into form
 * values, and form values into a printer or a problem text; the dialog keeps its widgets and that
 * form in step. The section draws itself from the choices, printer names, error and note it holds,
 * and a rebuild lays everything out anew. Loads, saves and test prints run as tasks on the model's
 * loop, whose callbacks check a QPointer before touching the section. A save ends in a reload, so
 * the rows show what the model reports.
 */
#include "features/printing/printers_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "engine_link/engine_loop.h"
#include "core/text.h"
#include "features/printing/print_preview.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"

namespace morvanta::inline printing {
namespace {

// The order here is the order in the combo box. The enum value travels as int item data and is
// cast back on a change, so entries can move without altering what is saved.
constexpr std::pair<PrinterKind, const char*> kKinds[] = {
    {PrinterKind::EscPosNetwork, "Thermal, network (ESC/POS over TCP)"},
    {PrinterKind::EscPosSpooler, "Thermal, through CUPS (RAW)"},
    {PrinterKind::Windows, "Ordinary CUPS printer (pages)"},
};
// Characters a line, with the paper that holds them. PrinterForm starts at 48, so a role without a
// printer opens on the first entry.
constexpr std::pair<std::int64_t, const char*> kWidths[] = {{48, "80 mm (48 characters)"}, {32, "58 mm (32 characters)"}};

QLabel* coloured(const QString& text, const char* key, Argb colour) {
  QLabel* label = plainLabel(text, key);
  label->setWordWrap(true);
  label->setStyleSheet(QString("color: %1;").arg(hexOf(colour)));
  return label;
}

// A titled field that shows or hides as one: the box and its column.
std::pair<QWidget*, QVBoxLayout*> fieldBox(const QString& title) {
  // The box has no parent until the caller adds it to a layout. The column belongs to the box, and
  // the caller puts the field itself into it.
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  QLabel* label = plainLabel(title);
  label->setStyleSheet("font-weight: 600;");
  column->addWidget(label);
  return {box, column};
}

// The suffix brings its own leading dot; an empty one names the row itself.
QString roleKey(PrinterRole role, const char* what) { return qs("printers." + roleName(role) + what); }

// Two separate results, so that a failure of one read does not throw away the other.
struct Loaded {
  PrintingResult<PrinterChoices> choices;
  PrintingResult<std::vector<std::string>> names;
};

// The choices first, then the machine's printers.
Task<Loaded> loadPrinters(PrintingModel& model) {
  // Named steps: GCC 12 destroys a temporary std::function in a co_await twice.
  const std::function<Task<PrinterChoices>()> choices = [&model] { return model.printers(); };
  // Both closures hold the model by reference across the awaits below, so the model must outlive
  // the load.
  const std::function<Task<std::vector<std::string>>()> names = [&model] { return model.availablePrinters(); };
  Loaded out;
  // runPrinting puts a failure into its result, so the names are still read when the choices fail.
  // A std::logic_error is not turned into a result: it leaves this coroutine.
  out.choices = co_await runPrinting<PrinterChoices>(choices);
  out.names = co_await runPrinting<std::vector<std::string>>(names);
  co_return out;
}

}  // namespace

// Label is handled after the switch, which gives the function a return on every path.
std::string roleLabel(PrinterRole role) {
  switch (role) {
    case PrinterRole::Receipt:
      return "Receipt printer";
    case PrinterRole::Document:
      return "Document printer";
    case PrinterRole::Label:
      break;
  }
  return "Label printer";
}

std::string roleDescription(PrinterRole role) {
  switch (role) {
    case PrinterRole::Receipt:
      return "Thermal receipts and queue tickets.";
    case PrinterRole::Document:
      return "A4 and A5 documents: letters, reports, statements, cash-up sheets.";
    case PrinterRole::Label:
      break;
  }
  return "Specimen, batch and wristband labels.";
}

// With a current printer, the form repeats it as far as it can still be chosen. Without one, the
// role decides the kind and the width stays at the form's default of 48.
PrinterForm initialPrinterForm(PrinterRole role, const std::vector<std::string>& windowsPrinters,
                               const std::optional<PrinterConfig>& current) {
  PrinterForm form;
  if (current) {
    form.kind = current->kind;
    // A queue that is no longer listed leaves the choice empty, so Save asks for a printer and
    // does not quietly store the missing one again.
    if (std::find(windowsPrinters.begin(), windowsPrinters.end(), current->name) != windowsPrinters.end()) {
      form.windowsPrinter = current->name;
    }
    // The name is an address just for the network kind. For the other kinds it is a queue name,
    // which must not turn up in the address field.
    if (current->kind == PrinterKind::EscPosNetwork) form.address = current->name;
    form.columns = current->columns;
  } else {
    // Documents start as page printing, receipts and labels as a network thermal printer.
    form.kind = role == PrinterRole::Document ? PrinterKind::Windows : PrinterKind::EscPosNetwork;
    // A role not set up yet offers the first queue CUPS lists, not an empty choice.
    if (!windowsPrinters.empty()) form.windowsPrinter = windowsPrinters.front();
  }
  return form;
}

// Checks just the field the chosen kind uses. A queue picked before switching to the network kind
// is ignored, and so is an address typed before switching away from it.
std::variant<PrinterConfig, std::string> savedPrinter(const PrinterForm& form) {
  if (form.kind == PrinterKind::EscPosNetwork) {
    // Any host or host:port: the network back-end reads it.
    const std::string address = trimWhiteSpace(form.address);
    // The trimmed text is tested, so an address of spaces alone counts as missing.
    if (address.empty()) return std::string("Give the printer's address, for example 192.168.1.50:9100.");
    return PrinterConfig{address, form.kind, form.columns};
  }
  // Both CUPS kinds need a queue. The width is saved for page printers too, although the dialog
  // hides it for them.
  if (!form.windowsPrinter) return std::string("Choose a printer from the list.");
  return PrinterConfig{*form.windowsPrinter, form.kind, form.columns};
}

// Clearing is recognised by the reserved name alone; the other fields of such an answer carry no
// meaning.
std::string choiceNote(PrinterRole role, const PrinterConfig& answer) {
  if (answer.name == kClearPrinter) return roleLabel(role) + " cleared.";
  return roleLabel(role) + " set to " + answer.label() + ".";
}

// --- The dialog ---

ChoosePrinterDialog::ChoosePrinterDialog(PrinterRole role, std::vector<std::string> windowsPrinters,
                                         std::optional<PrinterConfig> current, QWidget* parent)
    : PopupDialog(parent),
      windowsPrinters_(std::move(windowsPrinters)),
      form_(initialPrinterForm(role, windowsPrinters_, current)) {
  // The initialiser list builds form_ from the member windowsPrinters_, because the parameter has
  // been moved from by then. windowsPrinters_ must therefore stay declared before form_.
  setObjectName("printers.dialog");
  setWindowTitle(qs(roleLabel(role)));
  setMinimumWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 14);
  column->setSpacing(8);
  QLabel* title = plainLabel(qs(roleLabel(role)), "printers.dialog.title");
  setTextStyle(title, "title");
  column->addWidget(title);
  QLabel* description = plainLabel(qs(roleDescription(role)));
  setTextStyle(description, "small");
  description->setWordWrap(true);
  column->addWidget(description);

  auto [kindBox, kind] = fieldBox("How it is reached");
  column->addWidget(kindBox);
  kind_ = new QComboBox;
  kind_->setObjectName("printers.kind");
  // Inside the loop, kind is the enum value; after it, the name again means the column of the
  // field box.
  for (const auto& [kind, text] : kKinds) {
    kind_->addItem(text, static_cast<int>(kind));
    if (kind == form_.kind) kind_->setCurrentIndex(kind_->count() - 1);
  }
  kind->addWidget(kind_);

  QVBoxLayout* address;
  std::tie(addressBox_, address) = fieldBox("Address");
  address_ = new QLineEdit(qs(form_.address));
  address_->setObjectName("printers.address");
  address_->setPlaceholderText("192.168.1.50:9100");
  address->addWidget(address_);
  QLabel* port = plainLabel("Port 9100 unless the printer says otherwise.");
  setTextStyle(port, "small");
  address->addWidget(port);
  column->addWidget(addressBox_);

  QVBoxLayout* name;
  std::tie(nameBox_, name) = fieldBox("Printer");
  name_ = new QComboBox;
  name_->setObjectName("printers.name");
  for (const std::string& printer : windowsPrinters_) {
    name_->addItem(qs(printer), qs(printer));
    if (form_.windowsPrinter == printer) name_->setCurrentIndex(name_->count() - 1);
  }
  // A combo box selects its first item when it is filled. Without this reset it would show a
  // printer while the form holds none, and Save would refuse what looks chosen.
  if (!form_.windowsPrinter) name_->setCurrentIndex(-1);
  name->addWidget(name_);
  column->addWidget(nameBox_);

  QVBoxLayout* widths;
  std::tie(columnsBox_, widths) = fieldBox("Paper width");
  columns_ = new QComboBox;
  columns_->setObjectName("printers.columns");
  // A stored width of 42 has no entry here, so the lookup below gives -1 and the box shows blank
  // while form_.columns remains 42.
  for (const auto& [count, text] : kWidths) columns_->addItem(text, static_cast<qlonglong>(count));
  // A width set elsewhere stays as it is until another is chosen.
  columns_->setCurrentIndex(columns_->findData(static_cast<qlonglong>(form_.columns)));
  widths->addWidget(columns_);
  column->addWidget(columnsBox_);

  // Takes no room until a save is refused.
  problem_ = coloured({}, "printers.problem", status::red);
  problem_->hide();
  column->addWidget(problem_);
  column->addStretch(1);

  auto* actions = new QHBoxLayout;
  // Clear is offered just for a role that has a printer to clear.
  if (current) {
    QPushButton* clear = button(ButtonKind::text, "Clear", "printers.clear");
    connect(clear, &QPushButton::clicked, this, [this] {
      // The reserved name is the message; the kind and the width merely complete the struct. This
      // path skips savedPrinter, so a half-filled form cannot block clearing.
      answer_ = PrinterConfig{kClearPrinter, PrinterKind::Windows, 48};
      accept();
    });
    actions->addWidget(clear);
  }
  actions->addStretch(1);
  QPushButton* cancel = button(ButtonKind::text, "Cancel", "printers.cancel");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  actions->addWidget(cancel);
  QPushButton* save = button(ButtonKind::filled, "Save", "printers.save");
  save->setDefault(true);
  connect(save, &QPushButton::clicked, this, &ChoosePrinterDialog::save);
  actions->addWidget(save);
  column->addLayout(actions);

  // The handlers are connected after the boxes are filled. Connected earlier, the automatic
  // selection of the first item would overwrite form_ while the loops above still compare against
  // it.
  connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
    form_.kind = static_cast<PrinterKind>(kind_->currentData().toInt());
    showKind();
  });
  connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) { form_.address = text.toStdString(); });
  // An index of -1 means nothing is selected and empties the form's printer, which savedPrinter
  // then reports as a problem.
  connect(name_, &QComboBox::currentIndexChanged, this, [this](int index) {
    form_.windowsPrinter = index < 0 ? std::nullopt : std::optional<std::string>(name_->itemData(index).toString().toStdString());
  });
  connect(columns_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // A blank box must not change the width, so a negative index is ignored.
    if (index >= 0) form_.columns = columns_->itemData(index).toLongLong();
  });
  // No signal has reached the handlers yet, so the first visibility is set by hand.
  showKind();
}

// Network shows address and width, the RAW queue shows printer and width, and the page printer
// shows the printer alone. Hidden fields keep their values in form_, so switching back brings them
// up again.
void ChoosePrinterDialog::showKind() {
  addressBox_->setVisible(form_.kind == PrinterKind::EscPosNetwork);
  nameBox_->setVisible(form_.kind != PrinterKind::EscPosNetwork);
  columnsBox_->setVisible(form_.kind != PrinterKind::Windows);
}

void ChoosePrinterDialog::save() {
  std::variant<PrinterConfig, std::string> saved = savedPrinter(form_);
  if (const auto* problem = std::get_if<std::string>(&saved)) {
    problem_->setText(qs(*problem));
    problem_->show();
    return;
  }
  // The answer is stored before accept(), because the finished handler reads it.
  answer_ = std::get<PrinterConfig>(std::move(saved));
  accept();
}

ChoosePrinterDialog* showChoosePrinter(QWidget* context, PrinterRole role, std::vector<std::string> windowsPrinters,
                                       std::optional<PrinterConfig> current,
                                       std::function<void(std::optional<PrinterConfig>)> done) {
  auto* dialog = new ChoosePrinterDialog(role, std::move(windowsPrinters), std::move(current), context);
  // Runs for both ways of closing. The result decides first, so a rejected dialog gives none
  // whatever its form holds, and an empty callback is skipped.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
    if (done) done(result == QDialog::Accepted ? dialog->answer() : std::nullopt);
  });
  openModal(dialog);
  return dialog;
}

// --- The section ---

PrintersSection::PrintersSection(PrintingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("printers");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(10);
  outer->addWidget(new Panel("Printers", body, nullptr, Icon::of(Mark::printer)));
  // Each of the host's notices reloads the section while it is shown.
  reloadOn(&model_, &PrintingModel::changed, this, [this] { reload(); });
  // Draws the rows and the progress bar at once, before the load has answered. content_ must be
  // set by now.
  rebuild();
  reload();
}

// A plain reload replaces the shown error with its own outcome, so a successful one removes it.
void PrintersSection::reload() { reload(false); }

void PrintersSection::reload(bool keepError) {
  // The section can be destroyed while the load runs; the pointer then reads null and the result
  // is dropped.
  QPointer<PrintersSection> alive(this);
  model_.loop().spawn<Loaded>(loadPrinters(model_), [alive, keepError](Loaded loaded) {
    if (!alive) return;
    // A failed read empties its list and does not keep the previous one, so the rows fall back to
    // "Not set up" beside the error.
    alive->choices_ = loaded.choices.value.value_or(PrinterChoices{});
    alive->windowsPrinters_ = loaded.names.value.value_or(std::vector<std::string>{});
    std::optional<PrintingError> error = loaded.choices.error ? loaded.choices.error : loaded.names.error;
    // If both reads fail, the error of the choices is shown. With keepError set, a clean load
    // leaves the earlier error, while a failing one replaces it. The note is not touched here, so
    // a confirmation outlives the reload that follows it.
    if (error || !keepError) alive->error_ = std::move(error);
    // Nothing sets this back to true, so the progress bar belongs to the first load and later
    // reloads run without it.
    alive->loading_ = false;
    alive->rebuild();
  });
}

void PrintersSection::rebuild() {
  // Widgets from the last build are gone after this; content_ is the one pointer kept between
  // builds.
  clearLayout(content_);
  QLabel* intro = plainLabel(
      "Which printer this device uses for each kind of document. A thermal printer is reached by its network "
      "address (host:port) or through a CUPS queue in RAW mode; an ordinary printer is drawn page by page.");
  intro->setWordWrap(true);
  setTextStyle(intro, "small");
  content_->addWidget(intro);
  if (loading_) {
    auto* progress = new QProgressBar;
    progress->setObjectName("printers.loading");
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(3);
    content_->addWidget(progress);
  }
  for (PrinterRole role : kPrinterRoles) {
    // A role missing from the map and a role mapped to none both count as not set up.
    const auto found = choices_.find(role);
    const std::optional<PrinterChoice> choice = found == choices_.end() ? std::nullopt : found->second;
    auto* row = new QWidget;
    row->setObjectName(roleKey(role, ""));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    auto* named = new QVBoxLayout;
    named->setSpacing(2);
    QLabel* label = plainLabel(qs(roleLabel(role)));
    label->setStyleSheet("font-weight: 700;");
    named->addWidget(label);
    QLabel* description = plainLabel(qs(roleDescription(role)));
    description->setWordWrap(true);
    setTextStyle(description, "small");
    named->addWidget(description);
    line->addLayout(named, 3);

    auto* set = new QVBoxLayout;
    set->setSpacing(2);
    QLabel* value = plainLabel(choice ? qs(choice->config.label()) : QString("Not set up"));
    value->setObjectName(roleKey(role, ".value"));
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setStyleSheet(QString("font-family: \"%1\"; font-size: 12px;%2")
                             .arg(kMonoFamily, choice ? QString() : QString(" color: %1;").arg(hexOf(status::slate))));
    set->addWidget(value);
    // The stored name stays visible above the warning, so the user can see which queue went
    // missing.
    if (choice && !choice->present) {
      // The byte array behind the key is a temporary that lives to the end of this statement, long
      // enough for the call.
      set->addWidget(coloured("CUPS no longer lists this printer. Choose another one.",
                              qs("printers." + roleName(role) + ".missing").toUtf8().constData(),
                              blendTowardBlack(status::amber, 0.3)));
    }
    line->addLayout(set, 3);

    QPushButton* chooseButton = button(ButtonKind::outlined, "Choose", roleKey(role, ".choose"));
    connect(chooseButton, &QPushButton::clicked, this, [this, role] { choose(role); });
    line->addWidget(chooseButton, 0, Qt::AlignVCenter);
    QPushButton* testButton = button(ButtonKind::outlined, "Test print", roleKey(role, ".test"));
    // A printer that is set but no longer listed can still be tested.
    testButton->setEnabled(choice.has_value());
    connect(testButton, &QPushButton::clicked, this, [this, role] { test(role); });
    line->addWidget(testButton, 0, Qt::AlignVCenter);
    content_->addWidget(row);
  }
  if (error_) content_->addWidget(coloured(qs(error_->message), "printers.error", status::red));
  if (note_) content_->addWidget(coloured(qs(*note_), "printers.note", blendTowardBlack(status::green, 0.3)));
  // The list is empty before the first load too, so the hint waits until loading has ended.
  if (!loading_ && windowsPrinters_.empty()) {
    QLabel* none = plainLabel(
        "No printer is set up in CUPS on this machine. Add one in the system's printer settings, or give a "
        "thermal printer's network address.",
        "printers.none");
    none->setWordWrap(true);
    setTextStyle(none, "small");
    content_->addWidget(none);
  }
}

void PrintersSection::test(PrinterRole role) {
  // Messages from an earlier action are removed before the print starts, so what appears next
  // belongs to this test.
  error_.reset();
  note_.reset();
  rebuild();
  QPointer<PrintersSection> alive(this);
  // The step captures the model and not the section, so it can run on after the section is gone.
  // The model must outlive it.
  PrintingModel* model = &model_;
  model_.loop().spawn<PrintingResult<PreparedDocument>>(
      runPrinting<PreparedDocument>([model, role] { return model->testPrint(role); }),
      [alive, role](PrintingResult<PreparedDocument> outcome) {
        if (!alive) return;
        alive->error_ = outcome.error;
        // For the receipt role this reads "Test page sent to the receipt printer."
        if (!outcome.error) alive->note_ = "Test page sent to the " + lowerCase(roleLabel(role)) + ".";
        alive->rebuild();
        if (outcome.value) alive->showTestPage(*outcome.value);
      });
}

void PrintersSection::choose(PrinterRole role) {
  const auto found = choices_.find(role);
  std::optional<PrinterConfig> current;
  // Stays empty for a role without a printer, which also keeps Clear out of the dialog.
  if (found != choices_.end() && found->second) current = found->second->config;
  QPointer<PrintersSection> alive(this);
  PrintingModel* model = &model_;
  showChoosePrinter(this, role, windowsPrinters_, current, [alive, model, role](std::optional<PrinterConfig> answer) {
    // Cancelling saves nothing and leaves the messages as they were.
    if (!answer || !alive) return;
    // The reserved name is turned into none here, so it never reaches setPrinter as a printer's
    // name.
    const bool clear = answer->name == kClearPrinter;
    const std::optional<PrinterConfig> stored = clear ? std::nullopt : answer;
    model->loop().spawn<PrintingResult<void>>(
        runPrinting<void>([model, role, stored] { return model->setPrinter(role, stored); }),
        [alive, role, answer](PrintingResult<void> outcome) {
          if (!alive) return;
          alive->error_ = outcome.error;
          // Built from the answer and not from the stored value, which is none after clearing.
          if (!outcome.error) alive->note_ = choiceNote(role, *answer);
          // Shows the outcome at once; the rows themselves change when the reload below has
          // answered.
          alive->rebuild();
          // A refused save stays on show unless the reload has its own error.
          alive->reload(outcome.error.has_value());
        });
  });
}

// Shows what testPrint returned and prints nothing itself. No one listens for how the dialog
// closes.
void PrintersSection::showTestPage(const PreparedDocument& page) {
  auto* dialog = new PopupDialog(this);
  dialog->setObjectName("printers.testPage");
  dialog->setWindowTitle("Test page");
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(20, 18, 20, 14);
  QLabel* title = plainLabel("Test page", "printers.testPage.title");
  setTextStyle(title, "title");
  column->addWidget(title);
  auto* preview = new DocumentPreview(page);
  // The width leaves room around a page sheet, which is fitted to 520 pixels.
  preview->setFixedSize(620, 420);
  column->addWidget(preview);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* close = button(ButtonKind::text, "Close", "printers.testPage.close");
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  actions->addWidget(close);
  column->addLayout(actions);
  openModal(dialog);
}

}  // namespace morvanta::printing
