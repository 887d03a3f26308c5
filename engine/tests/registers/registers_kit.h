/*
 * Lists the six tables the register events fold into, so that tests dump and compare them in one
 * order.
 */
#pragma once

#include <string>
#include <vector>

namespace morvanta::test {

inline const std::vector<std::string> kRegisterTables = {"birth_notifications", "birth_certificates",
                                                         "death_certificates",  "idsr_cases",
                                                         "idsr_set_asides",     "report_submissions"};

}  // namespace morvanta::test
