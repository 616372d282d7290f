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
    std::string text;
    text.reserve(name.size() + 2);
    text += '"';
    text += name;
    text += '"';
    return text;
}

} // namespace pellmark::records::detail
