// One value bound to a "?" of a statement. Every value that comes from
// outside the daemon's own code reaches SQL this way, never spliced into
// the statement's text. Dates bind in the stored date form, identifiers as
// their upper-case text, flags as 0 and 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/coding/Date.hpp"
#include "foundation/coding/UUID.hpp"
#include "foundation/coding/Value.hpp"

namespace SQLite {
class Statement;
}

namespace pellmark {

class SqlArgument {
public:
    using Storage = std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes>;

    SqlArgument(std::nullptr_t = nullptr) {}
    SqlArgument(bool value) : storage_(std::int64_t{value ? 1 : 0}) {}
    SqlArgument(int value) : storage_(std::int64_t{value}) {}
    SqlArgument(long value) : storage_(std::int64_t{value}) {}
    SqlArgument(long long value) : storage_(std::int64_t{value}) {}
    SqlArgument(double value) : storage_(value) {}
    SqlArgument(std::string value) : storage_(std::move(value)) {}
    SqlArgument(std::string_view value) : storage_(std::string(value)) {}
    SqlArgument(const char* value) : storage_(std::string(value)) {}
    SqlArgument(Bytes value) : storage_(std::move(value)) {}
    SqlArgument(Date value);
    SqlArgument(const UUID& value) : storage_(value.uuidString()) {}
    template <class T>
    SqlArgument(const std::optional<T>& value) {
        if (value) *this = SqlArgument(*value);
    }

    const Storage& storage() const { return storage_; }
    // Binds to the 1-based parameter `index`.
    void bind(SQLite::Statement& statement, int index) const;

    bool operator==(const SqlArgument&) const = default;

private:
    Storage storage_;
};

} // namespace pellmark
