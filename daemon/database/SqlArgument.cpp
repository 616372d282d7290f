/*
 * Binds the held variant alternative to one parameter according to its type. Dates are turned into
 * their stored text when the argument is built, not when it is bound.
 */
#include "daemon/database/SqlArgument.hpp"

#include <SQLiteCpp/Statement.h>

#include "daemon/database/DatabaseDate.hpp"

namespace pellmark {

SqlArgument::SqlArgument(Date value) : storage_(DatabaseDate::format(value)) {}

void SqlArgument::bind(SQLite::Statement& statement, int index) const {
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                // The index-only overload binds SQL NULL.
                statement.bind(index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                statement.bind(index, static_cast<std::int64_t>(value));
            } else if constexpr (std::is_same_v<T, Bytes>) {
                // A blob binds from the byte buffer, with its size narrowed to int.
                statement.bind(index, value.data(), static_cast<int>(value.size()));
            } else {
                // The remaining alternatives, double and std::string, bind directly.
                statement.bind(index, value);
            }
        },
        storage_);
}

} // namespace pellmark
