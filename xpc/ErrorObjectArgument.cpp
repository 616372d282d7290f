#include "xpc/ErrorObjectArgument.hpp"

namespace pellmark {

IpcArgument errorArgument(const std::optional<ErrorObject>& error) {
    if (!error) return IpcArgument::absent();
    Dictionary dictionary;
    dictionary.set("domain", Value(error->domain));
    dictionary.set("code", Value(error->code));
    dictionary.set("userInfo", Value(error->userInfo));
    return IpcArgument::dictionary(std::move(dictionary));
}

std::optional<ErrorObject> errorObjectFrom(const IpcArgument& argument) {
    const Dictionary* dictionary = argument.asDictionary();
    if (!dictionary) return std::nullopt;
    ErrorObject error;
    if (const Value* domain = dictionary->find("domain"); domain && domain->asText()) error.domain = *domain->asText();
    if (const Value* code = dictionary->find("code"); code && code->asInteger()) error.code = *code->asInteger();
    if (const Value* userInfo = dictionary->find("userInfo"); userInfo && userInfo->asDictionary()) {
        error.userInfo = *userInfo->asDictionary();
    }
    return error;
}

} // namespace pellmark
