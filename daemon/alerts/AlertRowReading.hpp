// Reads alert rows back into records. A row that does not read gives no
// value and never throws: a damaged row must not end a request or a pass.
#pragma once

#include <optional>
#include <string_view>

#include <SQLiteCpp/Statement.h>

#include "core/model/AlertDetail.hpp"
#include "core/model/AlertSuppression.hpp"

namespace pellmark::AlertRowReading {

// The suppressions that silence one identity for one rule reference: bound
// to the identity's kind and value, "global_process", "rule_process" and
// the reference's storage key.
inline constexpr std::string_view silencingSuppressions = "    FROM alert_suppressions\n"
                                                          "    WHERE process_identity_kind = ?\n"
                                                          "      AND process_identity_value = ?\n"
                                                          "      AND (\n"
                                                          "        scope = ?\n"
                                                          "        OR (scope = ? AND rule_reference_key = ?)\n"
                                                          "      )";

// A row of the detail statement (occurrence, group, latest event).
std::optional<AlertDetail> detail(const SQLite::Statement& row);

// A row of alert_suppressions. The reference is present only when key and
// kind are both stored and the key parses for the kind.
std::optional<AlertSuppression> suppression(const SQLite::Statement& row);

} // namespace pellmark::AlertRowReading
