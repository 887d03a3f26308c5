/*
 * Describes the rows of patient cards, card fees and card payments, and how each is read from a
 * statement. kColumns goes into the SELECT and read() takes the values by position, so the two
 * must list the same columns in the same order.
 */
#pragma once

// Rows of the card tables, as the cards projector writes them.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta::inline registry {

struct PatientCard {
  std::string cardId;
  std::string patientId;
  std::string kind;  // "personal", "family", "family_member" or "replacement"
  // issue() sets this to the card's own id for a "family" card; the cards of its members carry
  // that same id.
  std::optional<std::string> familyId;
  // No value means nothing was charged, and paidOf() counts such a card as paid.
  std::optional<std::string> chargeId;
  std::string issuedBy;
  std::string issuedAt;
  bool operator==(const PatientCard&) const = default;

  static constexpr const char* kColumns = "card_id, patient_id, kind, family_id, charge_id, issued_by, issued_at";
  // first is the index of card_id: with first = 2 the seven columns are read from 2 to 8.
  static PatientCard read(const Statement& s, int first = 0) {
    return PatientCard{s.text(first),        s.text(first + 1),    s.text(first + 2), s.optText(first + 3),
                       s.optText(first + 4), s.text(first + 5),    s.text(first + 6)};
  }
};

struct CardFee {
  std::string key;  // always "fees"
  std::optional<std::string> personalServiceId;
  std::optional<std::string> familyServiceId;
  std::optional<std::string> replacementServiceId;
  std::int64_t familyMembersMax = 6;  // besides the head
  std::string setAt;
  bool operator==(const CardFee&) const = default;

  static constexpr const char* kColumns =
      "key, personal_service_id, family_service_id, replacement_service_id, family_members_max, set_at";
  static CardFee read(const Statement& s, int first = 0) {
    return CardFee{s.text(first), s.optText(first + 1), s.optText(first + 2), s.optText(first + 3),
                   s.int64(first + 4), s.text(first + 5)};
  }
};

struct CardPayment {
  std::string eventId;
  std::string cardId;
  std::string receiptId;
  // In paidOf() a row with this set cancels its receiptId for the card, whatever the order of the
  // rows.
  bool reversed = false;
  std::string at;
  bool operator==(const CardPayment&) const = default;

  static constexpr const char* kColumns = "event_id, card_id, receipt_id, reversed, at";
  static CardPayment read(const Statement& s, int first = 0) {
    return CardPayment{s.text(first), s.text(first + 1), s.text(first + 2), s.int64(first + 3) != 0,
                       s.text(first + 4)};
  }
};

}  // namespace morvanta::registry
