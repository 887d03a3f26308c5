/*
 * Checks appointment booking from the time arithmetic up to the screen a clerk works in. The first
 * tests call the plain functions with fixed instants under chosen time zones; the later ones sign
 * in a host, put a reception model on it, and drive real dialogs and screens by object name. A
 * click or typed text goes through the widget to the model, and the result is read back from the
 * model, the visits service or the text on show. The facility's UTC offset and the TZ variable are
 * shared by the whole process, so the tests set them before any time is computed. Many checks come
 * after the event loop has turned, because new widgets, layouts and dialog outcomes may wait for
 * it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTest>

#include "core/format.h"
#include "features/reception/appointment_rules.h"
#include "features/reception/appointments_screen.h"
#include "features/reception/booking_dialog.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

// Monday, 9 March 2026, as the screens keep a day: noon UTC of the date.
const Instant kMonday = parseTime("2026-03-09T12:00:00.000Z");

// Folds the optional result into one string, so a table row can expect either an exact UTC time or
// "refused" in the same column.
std::string startOf(const std::string& typed) {
  const std::optional<Instant> start = bookingStart(kMonday, typed);
  return start ? formatTime(*start) : "refused";
}

// Lagos is an hour east of UTC, so 9:05 becomes 08:05Z. An hour of 24 is accepted and runs past
// midnight: 24:30 is 00:30 on the 10th, which is 23:30Z on the 9th. Minutes need two digits, and
// spaces around the time are ignored.
TEST(BookingTimes, TheTypedTimeOnTheDaysCalendarDate) {
  setFacilityUtcOffset(std::nullopt);  // until the facility is known: the machine's zone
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
  // The Etc names carry the opposite sign: Etc/GMT-12 is twelve hours east. There, and in
  // Kiritimati at fourteen hours east, noon UTC on the 9th already falls on the 10th by the local
  // clock. The date must therefore be read from kMonday in UTC, or these rows would land a day
  // late.
  for (const auto& c : cases) {
    // The guard lives for one pass of the loop, so every row is computed under its own zone.
    test::EnvGuard tz("TZ", c.zone);
    EXPECT_EQ(startOf(c.typed), c.start) << c.zone << " " << c.typed;
  }
  test::EnvGuard tz("TZ", "Etc/GMT-12");
  // The way back: 21:00Z on the 8th shows as 09:00 twelve hours east. The date of kMonday stays
  // the 9th although the local clock there has reached the 10th.
  EXPECT_EQ(localHourMinute(parseTime("2026-03-08T21:00:00.000Z")), "09:00");
  EXPECT_EQ(calendarDate(kMonday), QDate(2026, 3, 9));
}

TEST(BookingTimes, TypedPickedAndTodayOnTheClockTheScreensShow) {
  // The machine keeps UTC and the facility is an hour east of it: 09:00
  // typed must come back as 9:00 AM, not as the hour the machine's zone gives.
  test::EnvGuard tz("TZ", "UTC");
  // An hour east, five hours west, and no facility offset, where the machine's UTC applies. Typed
  // 09:00 is 08:00Z, 14:00Z and 09:00Z in turn, yet it must read 9:00 AM in all three.
  for (const std::optional<int> offset : {std::optional<int>(60), std::optional<int>(-300), std::optional<int>()}) {
    setFacilityUtcOffset(offset);
    const std::optional<Instant> start = bookingStart(kMonday, "09:00");
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(formatClock(*start), "9:00 AM") << offset.value_or(0);
    EXPECT_EQ(localHourMinute(*start), "09:00");
    // Half past midnight at the facility on the Tuesday is the Tuesday, though UTC is still on Monday.
    const Instant tuesdayAtHalfPastMidnight = parseTime("2026-03-10T00:30:00.000Z") - std::chrono::minutes(offset.value_or(0));
    // At +60 the instant is 23:30Z on the 9th, at -300 it is 05:30Z on the 10th. Both must give
    // noon UTC of the 10th, the same form kMonday has.
    EXPECT_EQ(formatTime(dayOnly(tuesdayAtHalfPastMidnight)), "2026-03-10T12:00:00.000Z") << offset.value_or(0);

    // The date-and-time picker reads what is picked in the clock it was opened in.
    DateTimePicker picker(facilityClock(*start));
    picker.pickDay(QDate(2026, 3, 10));
    picker.findChild<QLineEdit*>("picker.time")->setText("14:30");
    // The picker hands back a clock reading, not an instant, so it goes through instantOfClock
    // before it is formatted. Leaving that out would shift the result by the facility's offset.
    EXPECT_EQ(formatDateTime(instantOfClock(picker.chosen())), "10 Mar 2026, 2:30 PM") << offset.value_or(0);
  }
  // The offset outlives the test, so it is cleared here; otherwise later tests that set TZ would
  // still be computed with a facility offset.
  setFacilityUtcOffset(std::nullopt);
}

TEST(AppointmentRules, DaysSlotsMenusAndCalendars) {
  setFacilityUtcOffset(std::nullopt);  // the machine's zone until the facility is known
  {
    test::EnvGuard tz("TZ", "Etc/GMT+5");
    // Five hours west of UTC, 03:00Z on the 10th is 22:00 on the 9th, so the day is the 9th.
    EXPECT_EQ(formatTime(dayOnly(parseTime("2026-03-10T03:00:00.000Z"))), "2026-03-09T12:00:00.000Z");
  }
  {
    test::EnvGuard tz("TZ", "Etc/GMT-12");
    // Twelve hours east, 13:00Z on the 9th is 01:00 on the 10th. An instant takes its day from the
    // local clock, while a kept day such as kMonday, below, is named by its UTC date.
    EXPECT_EQ(formatTime(dayOnly(parseTime("2026-03-09T13:00:00.000Z"))), "2026-03-10T12:00:00.000Z");
    EXPECT_EQ(dayLongDate(kMonday), "Monday, 9 March 2026");
  }
  // Weeks begin on Monday. A Monday is its own week's start, and a Sunday goes back six days: the
  // 15th to the 9th, the 8th to the 2nd.
  EXPECT_EQ(dayKey(weekStart(kMonday)), "2026-03-09");
  EXPECT_EQ(dayKey(weekStart(noonOf(2026, 3, 15))), "2026-03-09");
  EXPECT_EQ(dayKey(weekStart(noonOf(2026, 3, 8))), "2026-03-02");

  // [start, end): a booking at a slot's end belongs to the next one.
  const auto at = [](const char* t) { return parseTime(std::string("2026-03-09T") + t + ":00.000Z"); };
  const std::vector<Slot> daySlots = {{at("08:00"), at("08:15")}, {at("08:15"), at("08:30")}};
  // Makes a row with just an id and a start, which is enough for sorting it into slots.
  const auto booked = [](const char* id, const char* start) {
    AppointmentRow r;
    r.appointment.appointmentId = id;
    r.appointment.startsAt = std::string("2026-03-09T") + start + ":00.000Z";
    return r;
  };
  // B starts at 08:15, exactly where the first slot ends, so it must be in the second. C at 15:10
  // fits neither slot and must be kept in the outside list rather than dropped.
  const DayLayout laid = layDay(daySlots, {booked("A", "08:00"), booked("B", "08:15"), booked("C", "15:10")});
  ASSERT_EQ(laid.daySlots.size(), 2u);
  ASSERT_EQ(laid.daySlots[0].second.size(), 1u);
  EXPECT_EQ(laid.daySlots[0].second[0].appointment.appointmentId, "A");
  ASSERT_EQ(laid.daySlots[1].second.size(), 1u);
  EXPECT_EQ(laid.daySlots[1].second[0].appointment.appointmentId, "B");
  ASSERT_EQ(laid.outside.size(), 1u);
  EXPECT_EQ(laid.outside[0].appointment.appointmentId, "C");

  // Effective permissions come from two sources, the keys of the session and the capabilities of
  // the facility. The capability is the same throughout, so the menus below differ by key alone.
  const auto permissions = [](Session::Keys keys) {
    return EffectivePermissions::forSession(Session("u1", "Funmi", {"Clerk"}, std::move(keys), Instant{}),
                                            CapabilitySet::fromNames({"reception"}));
  };
  // Joins the action values in menu order, with a space after each one, so the comparison covers
  // the order as well as the content. The expected strings end in a space for the same reason.
  const auto menu = [](const std::vector<QueueAction>& items) {
    std::string out;
    for (const QueueAction& a : items) out += a.value + " ";
    return out;
  };
  const EffectivePermissions all = permissions({"reception.appointment.manage", "reception.visit.open"});
  const EffectivePermissions noVisit = permissions({"reception.appointment.manage"});
  const EffectivePermissions view = permissions({"reception.appointment.view"});
  const struct {
    const char* status;
    const EffectivePermissions* permissions;
    const char* items;
  } cases[] = {{"scheduled", &all, "confirm arrive reschedule cancel no_show history "},
               {"confirmed", &all, "arrive reschedule cancel no_show history "},
               {"confirmed", &noVisit, "reschedule cancel no_show history "},
               {"arrived", &all, "history "},
               {"cancelled", &all, "history "},
               {"no_show", &all, "history "},
               {"scheduled", &view, "history "}};
  // Confirming is offered while the status is still scheduled, and arriving also needs the key to
  // open a visit. Once the patient has arrived, or the booking is cancelled or a no-show, just the
  // history is left, as it is for someone who may only view.
  for (const auto& c : cases) EXPECT_EQ(menu(appointmentMenu(c.status, *c.permissions)), c.items) << c.status;

  // Three calendars are expected: everyone first, then the one clinician, then the one resource.
  // The resource has an empty settings object and still gets a calendar.
  const std::vector<AppointmentCalendar> calendars =
      calendarsOf({{"U1", "Tunde Bakare"}}, Json{{"appointment_slots", {{"resources", {{"Scan room", Json::object()}}}}}});
  ASSERT_EQ(calendars.size(), 3u);
  EXPECT_EQ(calendars[0].label, "Everyone");
  EXPECT_EQ(calendars[1].clinicianUserId, "U1");
  EXPECT_EQ(calendars[2].resource, "Scan room");
  EXPECT_EQ(appointmentsSubtitle(2, kMonday, calendars[0]), "2 on Monday, 9 March 2026 for everyone.");
  EXPECT_EQ(appointmentsSubtitle(1, kMonday, calendars[1]), "1 on Monday, 9 March 2026 for Tunde Bakare.");
  EXPECT_EQ(partOfDayText("any"), "any time");
}

// Adds nothing to the reception fixture; it gives the dialog and screen tests a suite of their
// own.
class BookingDialogTest : public test::ReceptionTest {};

TEST_F(BookingDialogTest, BooksFromAChipOrATypedTime) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  // Locals are destroyed in reverse order, so the host outlives the model built on it and the
  // window with its dialogs.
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
  // One entry, although Book was pressed before Back: a refused attempt does not call the
  // callback, and leaving without booking reports false.
  EXPECT_EQ(outcomes, std::vector<bool>{false});

  // A clinician chosen in the open dialog: the chips of the calendar are drawn in room of their own.
  const std::vector<Clinician> clinicians = model.clinicians();
  // No callback is passed here, so closing this dialog adds nothing to outcomes and the later
  // count still holds.
  dialog = openBookingDialog(&window, model, kMonday, clinicians, {}, {});
  QCoreApplication::processEvents();
  auto* clinicianBox = find<QComboBox>(dialog, "booking.clinician");
  // The entry is found by user id rather than by position, so the test does not depend on what
  // else the box lists or in which order.
  clinicianBox->setCurrentIndex(clinicianBox->findData(QString::fromStdString(clinicians[1].userId)));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->offeredSlots().size(), 28u);
  auto* chip = find<QPushButton>(dialog, "booking.slot.10:30");
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isVisible());
  // A chip can count as visible and still be cut off by its parent. Its geometry is in the
  // parent's coordinates, so it is compared with the parent's own rectangle.
  EXPECT_TRUE(chip->parentWidget()->rect().contains(chip->geometry()))
      << chip->parentWidget()->height() << " " << chip->geometry().bottom();
  // A patient found and picked: the dialog is as tall as what it shows, not as
  // tall as the matches and the picked line made it while both were on show.
  QTest::keyClicks(find<QLineEdit>(dialog, "picker.search"), "Okaf");
  const QString match = QString::fromStdString("picker.result." + patientId);
  // The matches do not have to be there as soon as the keys are typed, so the test waits for the
  // result button, for ten seconds at most.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChild<QPushButton*>(match) != nullptr; }, 10000));
  ASSERT_NE(dialog->findChild<QPushButton*>(match), nullptr);
  QCoreApplication::processEvents();
  // One match: the list is as tall as its row, with no empty room drawn above or below it.
  const auto* list = find<QScrollArea>(dialog, "picker.results");
  // The viewport is measured rather than the scroll area, since the area's own height would also
  // include its frame.
  EXPECT_EQ(list->viewport()->height(), dialog->findChild<QPushButton*>(match)->height());
  dialog->findChild<QPushButton*>(match)->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown(dialog, "picker.picked"));
  EXPECT_EQ(dialog->height(), dialog->sizeHint().height());
  PopupDialog::closeAll();
  QCoreApplication::processEvents();

  // A patient and a chip: the slot's time and length.
  BookingDialog::Presets presets;
  presets.calendar = {clinicians[1].userId, clinicians[1].name, clinicians[1].userId, std::nullopt};
  presets.patient = patient;
  presets.type = "Review";
  dialog = openBookingDialog(&window, model, kMonday, clinicians, presets, [&](bool ok) { outcomes.push_back(ok); });
  EXPECT_EQ(find<QComboBox>(dialog, "booking.clinician")->currentText().toStdString(), clinicians[1].name);
  EXPECT_EQ(find<QLineEdit>(dialog, "booking.type")->text(), "Review");
  EXPECT_TRUE(shown(dialog, "picker.picked"));
  saveScreenshot(*dialog, "reception-booking-dialog");
  // The patient is preset this time, so the check reaches the time. The dialog stays open after
  // the refusal, and the chip clicked next replaces the bad text.
  type(dialog, "booking.time", "9h05");
  click(dialog, "booking.book");
  EXPECT_EQ(text(dialog, "booking.error"), "Enter the time as HH:MM.");
  click(dialog, "booking.slot.10:30");
  EXPECT_EQ(find<QLineEdit>(dialog, "booking.time")->text(), "10:30");
  // A chip fills in both the time and the length, here the 15 minutes of the template's slot.
  EXPECT_EQ(dialog->duration(), 15);
  click(dialog, "booking.book");
  QCoreApplication::processEvents();
  // The attempt with the unreadable time left no entry; the second value comes from the booking
  // that went through.
  EXPECT_EQ(outcomes, (std::vector<bool>{false, true}));
  const std::vector<AppointmentRow> booked = model.appointmentsOn(kMonday);
  ASSERT_EQ(booked.size(), 1u);
  // The chip names local time: 10:30 in Lagos is stored as 09:30Z.
  EXPECT_EQ(booked[0].appointment.startsAt, "2026-03-09T09:30:00.000Z");
  EXPECT_EQ(booked[0].appointment.clinicianUserId, clinicians[1].userId);
  EXPECT_EQ(booked[0].appointment.durationMinutes, 15);
  EXPECT_EQ(booked[0].appointment.type, "Review");

  // A refusal of the service: its sentence, the dialog open as typed.
  presets.type = std::nullopt;
  dialog = openBookingDialog(&window, model, kMonday, clinicians, presets, [&](bool ok) { outcomes.push_back(ok); });
  // 16:10 lies past the template's end at 16:00 and matches no chip. The refusal that comes back
  // is about the missing type, not about the hour.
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
  // The entry point opens the dialog itself, so the test looks it up by its object name.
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

  // A resource with a template of its own: the chips follow the typing, and
  // a 25-minute slot sets a length none of the six choices has.
  cloud_->authorEvent(
      "facility.settings_changed", "facility", "facility",
      {{"settings",
        {{"utc_offset_minutes", 60},
         {"queue_departments", Json::array({{{"code", "OPD"}, {"name", "Outpatients"}}})},
         {"appointment_slots",
          {{"utc_offset_minutes", 60},
           {"resources", {{"Scan room", {{"start", "10:00"}, {"end", "12:00"}, {"slot_minutes", 25}}}}}}}}}});
  // The new settings are authored through cloud_ and have to reach the host before the next dialog
  // opens, or Scan room would have no template of its own.
  receiveDemoFacility(*host);
  dialog = openBookingDialog(&window, model, kMonday, clinicians, {}, {});
  // With no resource named, the day still follows the built-in template, as the new settings give
  // hours for Scan room alone.
  EXPECT_EQ(dialog->offeredSlots().size(), 28u);
  type(dialog, "booking.resource", "Scan room");
  // 10:00 to 12:00 holds four whole slots of 25 minutes, at 10:00, 10:25, 10:50 and 11:15. The 20
  // minutes left after 11:40 are too short for a fifth.
  ASSERT_EQ(dialog->offeredSlots().size(), 4u);
  // The list of slots has already changed at this point, but the new chips are clicked only after
  // the loop has turned.
  QCoreApplication::processEvents();
  click(dialog, "booking.slot.10:25");
  EXPECT_EQ(find<QLineEdit>(dialog, "booking.time")->text(), "10:25");
  EXPECT_EQ(dialog->duration(), 25);
  EXPECT_EQ(find<QComboBox>(dialog, "booking.duration")->currentText(), "25 min");
  PopupDialog::closeAll();
  EXPECT_EQ(calendarsOf(clinicians, host->settings()).back().resource, "Scan room");
}

// The portal's requests, recording the answers.
struct RecordingPortal final : PortalRequests {
  // An answer does not take a request off this list, so R1 keeps its card after it has been booked
  // and the test can go on to decline it.
  std::vector<AppointmentRequestItem> openRequests() override { return requests; }
  void answerWithLatestBooking(const std::string& requestId, const Actor&) override {
    answers.push_back("booked " + requestId);
  }
  void answer(const std::string& requestId, const Actor&, const std::string& outcome, const std::string& note) override {
    answers.push_back(outcome + " " + requestId + ": " + note);
  }
  std::vector<AppointmentRequestItem> requests;
  // Both kinds of answer go into one list in the order of the calls, such as "booked R1" and then
  // "declined R1: Clinic full that day".
  std::vector<std::string> answers;
};

TEST_F(BookingDialogTest, TheAppointmentsScreen) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel shell(*host);
  RecordingPortal portal;
  EngineReceptionModel model(*host, &portal);
  const std::string patientId = registered(*host, "Okafor", "Ngozi");
  const std::vector<Clinician> clinicians = model.clinicians();
  // On the Lagos clock these are at 10:30 and 16:10. The first falls in a template slot and has a
  // clinician; the second comes after the last slot ends at 16:00 and has none. The checks on the
  // slot, the outside section and the clinician's calendar rest on these differences.
  model.book({.patientId = patientId, .startsAt = parseTime("2026-03-09T09:30:00.000Z"), .type = "Review",
              .clinicianUserId = clinicians[0].userId});
  model.book({.patientId = patientId, .startsAt = parseTime("2026-03-09T15:10:00.000Z"), .durationMinutes = 20,
              .type = "ANC scan"});
  std::optional<Patient> row = host->services().registry->row(patientId);
  portal.requests.push_back({"R1", patientId, "OPD", "2026-03-09", "any", "Follow-up", "", row});

  AppointmentsScreen screen(shell, model, {});
  applyTheme(&screen);
  showAt(screen, 1280, 900);
  QCoreApplication::processEvents();
  EXPECT_EQ(shell.lastTitle().value_or(""), windowTitle(host->branding().shortName, "Reception - Appointments"));
  screen.go(kMonday);
  // New widgets of a shown page show once the loop turns.
  QCoreApplication::processEvents();
  ASSERT_FALSE(screen.loading());
  EXPECT_EQ(text(&screen, "screen.subtitle"), "2 on Monday, 9 March 2026 for everyone.");
  // A slot is drawn whether or not it is booked: all 28 are there with a single booking among
  // them. The pattern is anchored at the start so that it matches nothing but names beginning this
  // way.
  EXPECT_EQ(screen.findChildren<QWidget*>(QRegularExpression("^appointments\\.slot\\.")).size(), 28);
  // The screen names its slots by the full UTC start, unlike the dialog's chips, which carry the
  // local time. This one is 10:30 in Lagos.
  auto* slot = find(&screen, "appointments.slot.2026-03-09T09:30:00.000Z");
  QList<QFrame*> inSlot = slot->findChildren<QFrame*>(QRegularExpression("^appointments\\.row\\."));
  ASSERT_EQ(inSlot.size(), 1);
  EXPECT_TRUE(shown(&screen, "appointments.outside"));
  EXPECT_TRUE(shown(&screen, "appointments.day.2026-03-09"));
  EXPECT_TRUE(shown(&screen, "appointments.requests"));
  saveScreenshot(screen, "reception-appointments-1280");
  for (int width : {1000, 640}) {
    screen.resize(width, 900);
    saveScreenshot(screen, QString("reception-appointments-%1").arg(width));
  }
  screen.resize(1280, 900);

  // One clinician's calendar: only their booking.
  screen.chooseCalendar(clinicians[0].userId);
  QCoreApplication::processEvents();
  EXPECT_EQ(text(&screen, "screen.subtitle").toStdString(), "1 on Monday, 9 March 2026 for " + clinicians[0].name + ".");
  // The scan at 16:10 has no clinician, so it leaves this calendar, and the outside section has
  // nothing more to show.
  EXPECT_FALSE(shown(&screen, "appointments.outside"));
  // The star is the key of the calendar for everyone.
  screen.chooseCalendar("*");
  QCoreApplication::processEvents();

  // Rescheduling through the date and then the time, with a reason.
  const std::string id = model.appointmentsOn(kMonday)[0].appointment.appointmentId;
  // Two dialogs follow one another, the picker and then the reason; the appointment is moved once
  // the second is confirmed.
  screen.act(id, "reschedule");
  auto* picker = openDialog<DateTimePicker>();
  ASSERT_NE(picker, nullptr);
  picker->pickDay(QDate(2026, 3, 10));
  type(picker, "picker.time", "11:45");
  click(picker, "picker.ok");
  QCoreApplication::processEvents();
  PopupDialog* reason = openDialog<PopupDialog>();
  ASSERT_NE(reason, nullptr);
  // 11:45 picked in Lagos is 10:45Z. The title is built with formatDateTime, so it shows the time
  // on the same clock as the screen.
  EXPECT_EQ(reason->windowTitle().toStdString(), "Move to " + formatDateTime(parseTime("2026-03-10T10:45:00.000Z")));
  type(reason, "ask.text", "Clinic moved");
  click(reason, "ask.confirm");
  QCoreApplication::processEvents();
  EXPECT_EQ(host->services().visits->appointment(id)->startsAt, "2026-03-10T10:45:00.000Z");
  EXPECT_EQ(text(&screen, "screen.subtitle"), "1 on Monday, 9 March 2026 for everyone.");

  // A dismissed picker writes nothing.
  const std::string other = model.appointmentsOn(kMonday)[0].appointment.appointmentId;
  screen.act(other, "reschedule");
  picker = openDialog<DateTimePicker>();
  ASSERT_NE(picker, nullptr);
  picker->reject();
  QCoreApplication::processEvents();
  EXPECT_EQ(host->services().visits->appointment(other)->startsAt, "2026-03-09T15:10:00.000Z");

  // A portal request booked from the card, then answered.
  click(&screen, "appointments.request.book.R1");
  auto* booking = openDialog<BookingDialog>("booking.dialog");
  ASSERT_NE(booking, nullptr);
  // The date asked for in the request sets the day of the dialog, and its "Follow-up" becomes the
  // type.
  EXPECT_EQ(booking->windowTitle(), "Book an appointment on Monday, 9 March 2026");
  EXPECT_EQ(find<QLineEdit>(booking, "booking.type")->text(), "Follow-up");
  click(booking, "booking.slot.11:00");
  click(booking, "booking.book");
  QCoreApplication::processEvents();
  EXPECT_EQ(portal.answers, std::vector<std::string>{"booked R1"});
  EXPECT_EQ(Snackbar::current(&screen)->text(), "Booked. The patient is sent the appointment.");
  // The scan that stayed on Monday and the booking just made from the request.
  EXPECT_EQ(model.appointmentsOn(kMonday).size(), 2u);
  QCoreApplication::processEvents();

  // Declining asks for the note the patient sees.
  click(&screen, "appointments.request.decline.R1");
  PopupDialog* note = openDialog<PopupDialog>();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->windowTitle(), "Decline the request");
  type(note, "ask.text", "Clinic full that day");
  click(note, "ask.confirm");
  QCoreApplication::processEvents();
  EXPECT_EQ(portal.answers.back(), "declined R1: Clinic full that day");
  EXPECT_EQ(Snackbar::current(&screen)->text(), "Declined. The patient sees your note.");

  // Arriving sends the patient to a department's queue.
  screen.act(other, "arrive");
  PopupDialog* send = openDialog<PopupDialog>();
  ASSERT_NE(send, nullptr);
  // The button is named by the department's code, while the message below shows its name,
  // Outpatients.
  click(send, "send.department.OPD");
  QCoreApplication::processEvents();
  EXPECT_EQ(host->services().visits->appointment(other)->status, "arrived");
  const std::vector<QueueRow> queue = model.queue("OPD");
  ASSERT_EQ(queue.size(), 1u);
  // The ticket number is given out on arrival, so the expected sentence takes it from the queue
  // instead of fixing it in the test.
  EXPECT_EQ(Snackbar::current(&screen)->text().toStdString(),
            "Okafor, Ngozi is in the Outpatients queue with ticket " + queue[0].entry.ticketNumber + ".");

  // Previous week from a Monday is the Monday before.
  QCoreApplication::processEvents();
  click(&screen, "appointments.prevWeek");
  EXPECT_EQ(dayKey(screen.day()), "2026-03-02");
}

// In the room a 640-pixel window leaves, an appointment's line wraps rather than cut the type
// and the clinician to a few letters; wider, it stays one line.
TEST_F(BookingDialogTest, AnAppointmentsLineWrapsInANarrowWindow) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel shell(*host);
  EngineReceptionModel model(*host, nullptr);
  const std::string patientId = registered(*host, "Okafor", "Chidinma");
  const std::vector<Clinician> clinicians = model.clinicians();
  ASSERT_FALSE(clinicians.empty());
  model.book({.patientId = patientId, .startsAt = parseTime("2026-03-09T13:00:00.000Z"), .type = "Follow-up",
              .clinicianUserId = clinicians[0].userId});
  const std::string id = model.appointmentsOn(kMonday).at(0).appointment.appointmentId;
  AppointmentsScreen screen(shell, model, {});
  applyTheme(&screen);
  showAt(screen, 1280, 900);
  screen.go(kMonday);
  // Handling one layout or resize event can post another, so a few turns are run before anything
  // is measured.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  for (int width : {1280, 1000, 572}) {
    screen.resize(width, 900);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QWidget* line = find(&screen, ("appointments.row." + id).c_str());
    for (const char* key : {"row.type", "row.with"}) {
      auto* label = find<ElidedLabel>(line, key);
      // The two texts differ as soon as the label is shortened, so equality means that nothing was
      // cut at this width.
      EXPECT_EQ(label->shownText().toStdString(), label->fullText().toStdString()) << width << " " << key;
    }
    auto* name = find<ElidedButton>(line, "row.patient");
    EXPECT_EQ(name->text().toStdString(), name->fullText().toStdString()) << width;
    // A scroll area holds its content inside a viewport, so the area is two parents above the
    // page. The cast gives null if that nesting ever changes.
    auto* page = qobject_cast<QScrollArea*>(find(&screen, "page")->parentWidget()->parentWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0) << width;
    auto* more = find<QPushButton>(line, ("appointments.menu." + id).c_str());
    // The right edge of the Actions button, in viewport coordinates, must lie within the viewport;
    // otherwise the clerk could not reach it without scrolling sideways.
    EXPECT_LE(more->mapTo(page->viewport(), QPoint(more->width(), 0)).x(), page->viewport()->width()) << width;
    // One line: the time, the name, the chip and Actions side by side.
    const int timeTop = find(line, "row.time")->mapTo(line, QPoint()).y();
    const int nameTop = find(line, "row.patient")->mapTo(line, QPoint()).y();
    const int moreTop = more->mapTo(line, QPoint()).y();
    // Labels and buttons on one line differ in height, so their tops need not be equal; less than
    // 12 pixels apart counts as the same line.
    const bool oneLine = std::abs(moreTop - timeTop) < 12 && std::abs(nameTop - timeTop) < 12;
    // True at 1280 and 1000, false at 572, where the line has to wrap.
    EXPECT_EQ(oneLine, width > 640) << width;
  }
}


// A notice from the host (a sync, a background step) while the clerk works the day: the
// page keeps its place, its focus and an open menu, rows that did not change stay the same
// widgets, and the menu's "Arrived" still opens the visit.
TEST_F(BookingDialogTest, AReloadKeepsThePlaceAndAnOpenMenuOfTheAppointments) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel shell(*host);
  EngineReceptionModel model(*host, nullptr);
  const std::string patientId = registered(*host, "Okafor", "Ngozi");
  model.book({.patientId = patientId, .startsAt = parseTime("2026-03-09T15:30:00.000Z"), .type = "Review"});
  const std::string late = model.appointmentsOn(kMonday).at(0).appointment.appointmentId;
  AppointmentsScreen screen(shell, model, {});
  applyTheme(&screen);
  showAt(screen, 640, 500);
  screen.go(kMonday);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  auto* area = qobject_cast<QScrollArea*>(find(&screen, "page")->parentWidget()->parentWidget());
  ASSERT_NE(area, nullptr);
  QScrollBar* bar = area->verticalScrollBar();
  // Without a good stretch to scroll, the position would be kept trivially and the checks below
  // would show nothing.
  ASSERT_GT(bar->maximum(), 200);
  bar->setValue(bar->maximum());
  const int scrolled = bar->value();
  auto* chooser = find<QComboBox>(&screen, "appointments.calendar");
  chooser->setFocus();
  // A QPointer turns null when its widget is destroyed, so a row that was rebuilt cannot pass for
  // the old one.
  QPointer<QWidget> row = find(&screen, ("appointments.row." + late).c_str());
  const int reloads = screen.reloads();

  // A notice that changed nothing: nothing is rebuilt.
  host->refreshSyncState();
  QCoreApplication::processEvents();
  // Shows that the reload did run; without it, the unchanged row and scroll position would prove
  // nothing.
  EXPECT_EQ(screen.reloads(), reloads + 1);
  EXPECT_EQ(row.data(), screen.findChild<QWidget*>(("appointments.row." + late).c_str()));
  EXPECT_EQ(bar->value(), scrolled);

  // One that brought a booking rebuilds the day under the same place and focus.
  model.book({.patientId = patientId, .startsAt = parseTime("2026-03-09T08:00:00.000Z"), .type = "Dressing"});
  host->refreshSyncState();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(text(&screen, "screen.subtitle"), "2 on Monday, 9 March 2026 for everyone.");
  EXPECT_EQ(bar->value(), scrolled);
  ASSERT_NE(screen.focusWidget(), nullptr);
  // Compared by name, so the focus may be on the same chooser or on one built anew.
  EXPECT_EQ(screen.focusWidget()->objectName(), "appointments.calendar");

  // The Actions menu stays open through a notice, and its Arrived opens the visit.
  auto* more = find<QPushButton>(&screen, ("appointments.menu." + late).c_str());
  QPointer<QMenu> menu = more->menu();
  // popup() returns at once, where exec() would block, so the test can go on while the menu is
  // open.
  menu->popup(more->mapToGlobal(QPoint(0, more->height())));
  QCoreApplication::processEvents();
  model.book({.patientId = patientId, .startsAt = parseTime("2026-03-09T09:00:00.000Z"), .type = "Dressing"});
  host->refreshSyncState();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Had the reload replaced this row's button and its menu, the pointer would be null here.
  ASSERT_FALSE(menu.isNull());
  ASSERT_TRUE(menu->isVisible());
  QAction* arrived = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == "Arrived: open the visit") arrived = a;
  }
  ASSERT_NE(arrived, nullptr);
  // The click is sent to the open menu at the place where the action is drawn, so it takes the
  // path of a clerk's click instead of triggering the action directly.
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(arrived).center());
  QCoreApplication::processEvents();
  PopupDialog* send = openDialog<PopupDialog>();
  ASSERT_NE(send, nullptr);
  click(send, "send.department.OPD");
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(host->services().visits->appointment(late)->status, "arrived");
  // An arrived appointment stays on the day and is still counted with the two Dressing bookings.
  EXPECT_EQ(text(&screen, "screen.subtitle"), "3 on Monday, 9 March 2026 for everyone.");

  // An action on a row gone from the day says why.
  screen.act("01GONE000000000000000000000", "arrive");
  ASSERT_NE(Snackbar::current(&screen), nullptr);
  EXPECT_EQ(Snackbar::current(&screen)->text(),
            "This appointment is no longer on the day shown: it was moved or cancelled meanwhile.");
}

}  // namespace
}  // namespace morvanta
