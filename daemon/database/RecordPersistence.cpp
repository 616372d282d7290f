#include "daemon/database/RecordPersistence.hpp"

namespace pellmark::records::detail {

std::string_view conflictClause(ConflictResolution conflict) {
    switch (conflict) {
    case ConflictResolution::replace: return "OR REPLACE ";
    case ConflictResolution::ignore: return "OR IGNORE ";
    case ConflictResolution::none: break;
    }
    return "";
}

std::string quoted(std::string_view name) {
    // The names are the records' own constants; quoting keeps words such
    // as "key" and "date" from reading as keywords.
    return "\"" + std::string(name) + "\"";
}

} // namespace pellmark::records::detail
