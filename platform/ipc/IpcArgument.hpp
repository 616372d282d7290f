// One argument of a message or a reply. Absent is a value of its own (the
// counterpart of nil), so absent data and empty data stay apart.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/coding/Value.hpp"
#include "platform/ipc/IpcEndpoint.hpp"
#include "platform/ipc/IpcInterface.hpp"

namespace pellmark {

class IpcArgument {
public:
    IpcArgument() = default;

    static IpcArgument absent() { return {}; }
    static IpcArgument text(std::string value) { return IpcArgument(std::move(value)); }
    static IpcArgument data(Bytes value) { return IpcArgument(std::move(value)); }
    static IpcArgument int32(std::int32_t value) { return IpcArgument(std::int64_t{value}); }
    static IpcArgument uint32(std::uint32_t value) { return IpcArgument(std::int64_t{value}); }
    static IpcArgument int64(std::int64_t value) { return IpcArgument(value); }
    static IpcArgument boolean(bool value) { return IpcArgument(value); }
    static IpcArgument dictionary(Dictionary value) { return IpcArgument(std::move(value)); }
    static IpcArgument endpoint(IpcEndpoint value) { return IpcArgument(std::move(value)); }

    bool isAbsent() const { return std::holds_alternative<std::monostate>(value_); }
    // nullptr (or nullopt) when absent or of another kind.
    const std::string* asText() const { return std::get_if<std::string>(&value_); }
    const Bytes* asData() const { return std::get_if<Bytes>(&value_); }
    std::optional<std::int64_t> asInteger() const;
    std::optional<bool> asBoolean() const;
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }
    const IpcEndpoint* asEndpoint() const { return std::get_if<IpcEndpoint>(&value_); }
    // For moving a payload out instead of copying it.
    std::string* asText() { return std::get_if<std::string>(&value_); }
    Bytes* asData() { return std::get_if<Bytes>(&value_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&value_); }

    // Whether this value may stand where the description expects one.
    bool fits(const ArgumentDescription& description) const;

    bool operator==(const IpcArgument&) const = default;

private:
    using Storage = std::variant<std::monostate, std::string, Bytes, std::int64_t, bool, Dictionary, IpcEndpoint>;
    template <class T>
    explicit IpcArgument(T value) : value_(std::move(value)) {}

    Storage value_;
};

using IpcArguments = std::vector<IpcArgument>;

// An argument list built by moving each argument in. A braced list copies
// them instead (the elements of an initializer_list are const), payloads
// and all: use this where an argument carries data.
template <class... Arguments>
    requires(std::same_as<Arguments, IpcArgument> && ...)
IpcArguments argumentList(Arguments&&... arguments) {
    IpcArguments list;
    list.reserve(sizeof...(arguments));
    (list.push_back(std::move(arguments)), ...);
    return list;
}

// Empty when the arguments fit the descriptions; otherwise why not.
std::string argumentMismatch(const IpcArguments& arguments, const std::vector<ArgumentDescription>& descriptions);

} // namespace pellmark
