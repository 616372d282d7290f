/*
 * Checks argument values against the kinds that interface descriptions expect, one value at a time
 * in fits and a whole list in argumentMismatch, which returns an empty string on a match or a
 * sentence naming the first mismatch. Integers of every width share one int64 slot, so the
 * narrower kinds are told apart by range checks rather than by the stored type.
 */
#include "platform/ipc/IpcArgument.hpp"

#include <limits>

namespace pellmark {

std::optional<std::int64_t> IpcArgument::asInteger() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) return *value;
    return std::nullopt;
}

std::optional<bool> IpcArgument::asBoolean() const {
    if (const auto* value = std::get_if<bool>(&value_)) return *value;
    return std::nullopt;
}

// An absent value fits only an optional description, and a present value in an optional slot must
// still be of the described kind. For example, 5000000000 fits int64 but fails both int32 and
// uint32 on range, and -1 fits int32 but not uint32.
bool IpcArgument::fits(const ArgumentDescription& description) const {
    if (isAbsent()) return description.optional;
    const auto integer = asInteger();
    switch (description.kind) {
    case ArgumentKind::text: return asText() != nullptr;
    case ArgumentKind::data: return asData() != nullptr;
    case ArgumentKind::int32:
        return integer && *integer >= std::numeric_limits<std::int32_t>::min() &&
               *integer <= std::numeric_limits<std::int32_t>::max();
    case ArgumentKind::uint32: return integer && *integer >= 0 && *integer <= std::numeric_limits<std::uint32_t>::max();
    case ArgumentKind::int64: return integer.has_value();
    case ArgumentKind::boolean: return asBoolean().has_value();
    case ArgumentKind::dictionary: return asDictionary() != nullptr;
    case ArgumentKind::endpoint: return asEndpoint() != nullptr;
    }
    return false;
}

std::string argumentMismatch(const IpcArguments& arguments, const std::vector<ArgumentDescription>& descriptions) {
    // Counts are compared first, so the loop below never indexes past the descriptions.
    if (arguments.size() != descriptions.size()) {
        return "expected " + std::to_string(descriptions.size()) + " arguments, got " +
               std::to_string(arguments.size());
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!arguments[i].fits(descriptions[i])) {
            return "argument " + std::to_string(i) + " is not " +
                   (descriptions[i].optional ? "an optional " : "a ") + std::string(argumentKindName(descriptions[i].kind));
        }
    }
    return {};
}

} // namespace pellmark
