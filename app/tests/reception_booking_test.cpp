#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "features/reception/booking_dialog.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

// Monday, 9 March 2026, as the screens keep a day: noon UTC of the date.
const Instant kMonday = parseTime("2026-03-09T12:00:00.000Z");

std::string startOf(const std::string& typed) {
  const std::optional<Instant> start = bookingStart(kMonday, typed);
  return start ? formatTime(*start) : "refused";
}

TEST(BookingTimes, TheTypedTimeOnTheDaysOwnLocalDate) {
  const struct {
    const char* zone;
    const char* typed;
    const char* start;
  } cases[] = {
      {"Africa/Lagos", "9:05", "2026-03-09T08:05:00.000Z"},
      {"Africa/Lagos", "09:05", "2026-03-09T08:05:00.000Z"},
      {"Africa/Lagos", " 16:10 ", "2026-03-09T15:10:00.000Z"},
      {"Africa/Lagos", "24:30", "2026-03-09T23:30:00.000Z"},
      {"Africa/Lagos", "09:5", "refused"},
      {"Africa/Lagos", "9h05", "refused"},
      {"Africa/Lagos", "", "refused"},
      {"Africa/Lagos", "123:00", "refused"},
      // West and east of UTC the day keeps its date.
      {"Etc/GMT+5", "09:00", "2026-03-09T14:00:00.000Z"},
      {"Etc/GMT-12", "09:00", "2026-03-08T21:00:00.000Z"},
      {"Pacific/Kiritimati", "09:00", "2026-03-08T19:00:00.000Z"},
  };
  for (const auto& c : cases) {
    test::EnvGuard tz("TZ", c.zone);
    EXPECT_EQ(startOf(c.typed), c.start) << c.zone << " " << c.typed;
  }
  test::EnvGuard tz("TZ", "Etc/GMT-12");
  EXPECT_EQ(localHourMinute(parseTime("2026-03-08T21:00:00.000Z")), "09:00");
  EXPECT_EQ(calendarDate(kMonday), QDate(2026, 3, 9));
}

class BookingDialogTest : public test::ReceptionTest {};

TEST_F(BookingDialogTest, BooksFromAChipOrATypedTime) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineReceptionModel model(*host);
  const std::string patientId = registered(*host, "Okafor", "Ngozi");
  const std::optional<PatientSummary> patient = model.patient(patientId);
  ASSERT_TRUE(patient);
  QWidget window;
  applyTheme(&window);
  showAt(window, 1000, 800);

  // Nobody picked: the dialog says so and books nothing.
  std::vector<bool> outcomes;
  BookingDialog* dialog = openBookingDialog(&window, model, kMonday, model.clinicians(), {},
                                            [&](bool ok) { outcomes.push_back(ok); });
  EXPECT_EQ(dialog->windowTitle(), "Book an appointment on Monday, 9 March 2026");
  // The built-in template: Monday 09:00 to 16:00 by 15 minutes.
  EXPECT_EQ(dialog->offeredSlots().size(), 28u);
  EXPECT_FALSE(shown(dialog, "booking.noSlots"));
  click(dialog, "booking.book");
  EXPECT_EQ(text(dialog, "booking.error"), "Pick the patient first.");
  click(dialog, "booking.back");
  QCoreApplication::processEvents();
  EXPECT_EQ(outcomes, std::vector<bool>{false});

  // A patient and a chip: the slot's time and length.
  const std::vector<Clinician> clinicians = model.clinicians();
  BookingDialog::Presets presets;
  presets.calendar = {clinicians[1].userId, clinicians[1].name, clinicians[1].userId, std::nullopt};
  presets.patient = patient;
  presets.type = "Review";
  dialog = openBookingDialog(&window, model, kMonday, clinicians, presets, [&](bool ok) { outcomes.push_back(ok); });
  EXPECT_EQ(find<QComboBox>(dialog, "booking.clinician")->currentText().toStdString(), clinicians[1].name);
  EXPECT_EQ(find<QLineEdit>(dialog, "booking.type")->text(), "Review");
  EXPECT_TRUE(shown(dialog, "picker.picked"));
  saveScreenshot(*dialog, "reception-booking-dialog");
  type(dialog, "booking.time", "9h05");
  click(dialog, "booking.book");
  EXPECT_EQ(text(dialog, "booking.error"), "Enter the time as HH:MM.");
  click(dialog, "booking.slot.10:30");
  EXPECT_EQ(find<QLineEdit>(dialog, "booking.time")->text(), "10:30");
  EXPECT_EQ(dialog->duration(), 15);
  click(dialog, "booking.book");
  QCoreApplication::processEvents();
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
  const std::vector<AppointmentRow> booked = model.appointmentsOn(kMonday);
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(booked[0].appointment.startsAt, "2026-03-09T09:30:00.000Z");
  EXPECT_EQ(booked[0].appointment.clinicianUserId, clinicians[1].userId);
  EXPECT_EQ(booked[0].appointment.durationMinutes, 15);
  EXPECT_EQ(booked[0].appointment.type, "Review");

  // A refusal of the service: its sentence, the dialog open as typed.
  presets.type = std::nullopt;
  dialog = openBookingDialog(&window, model, kMonday, clinicians, presets, [&](bool ok) { outcomes.push_back(ok); });
  type(dialog, "booking.time", "16:10");
  click(dialog, "booking.book");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(text(dialog, "booking.error"), "Say what the appointment is for.");
  EXPECT_EQ(find<QLineEdit>(dialog, "booking.time")->text(), "16:10");
  PopupDialog::closeAll();
  QCoreApplication::processEvents();

  // A Sunday has no template slots; the entry point presets the clinician.
  showBookingDialog(&window, model, parseTime("2026-03-08T12:00:00.000Z"), patient, std::string("Follow-up"),
                    [&](bool ok) { outcomes.push_back(ok); }, clinicians[0].userId);
  dialog = openDialog<BookingDialog>("booking.dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->offeredSlots().empty());
  EXPECT_EQ(text(dialog, "booking.noSlots"),
            "No template slots on this day for this calendar; a time can still be typed.");
  EXPECT_EQ(find<QComboBox>(dialog, "booking.clinician")->currentText().toStdString(), clinicians[0].name);
  EXPECT_EQ(find<QLineEdit>(dialog, "booking.type")->text(), "Follow-up");
  click(dialog, "booking.back");
  QCoreApplication::processEvents();
  EXPECT_EQ(outcomes.back(), false);
}

}  // namespace
}  // namespace morvanta
