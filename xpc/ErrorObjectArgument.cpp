/*
 * Converts an optional ErrorObject into a single reply argument and back. errorObjectArgument
 * writes a dictionary, and errorObjectFromArgument reads such a dictionary back into an
 * ErrorObject.
 */
#include "xpc/ErrorObjectArgument.hpp"

namespace pellmark {

namespace {

constexpr std::string_view domainKey = "domain";
constexpr std::string_view codeKey = "code";
constexpr std::string_view userInfoKey = "userInfo";

} // namespace

IpcArgument errorObjectArgument(const std::optional<ErrorObject>& error) {
    // An empty optional travels as an absent argument, which the decoder reads back as no error.
    if (!error) return IpcArgument::absent();
    Dictionary dictionary;
    dictionary.set(std::string(domainKey), Value(error->domain));
    dictionary.set(std::string(codeKey), Value(error->code));
    dictionary.set(std::string(userInfoKey), Value(error->userInfo));
    return IpcArgument::dictionary(std::move(dictionary));
}

std::optional<ErrorObject> errorObjectFromArgument(const IpcArgument& argument) {
    const Dictionary* dictionary = argument.asDictionary();
    if (!dictionary) return std::nullopt;
    const Value* domain = dictionary->find(domainKey);
    const Value* code = dictionary->find(codeKey);
    // Both required keys must be present and of the right type. A code sent as text, for example,
    // makes the whole error unreadable.
    if (!domain || !domain->asText() || !code || !code->asInteger()) return std::nullopt;
    ErrorObject error{*domain->asText(), *code->asInteger(), {}};
    // A userInfo of any other type is ignored rather than rejecting the error.
    if (const Value* userInfo = dictionary->find(userInfoKey); userInfo && userInfo->asDictionary()) {
        error.userInfo = *userInfo->asDictionary();
    }
    return error;
}

} // namespace pellmark
