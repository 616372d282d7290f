/*
 * Names argument kinds, builds selector descriptions for one-way and replying messages, and makes
 * an interface that refuses empty or repeated selector names and finds selectors by name.
 */
#include "platform/ipc/IpcInterface.hpp"

#include <stdexcept>

namespace pellmark {

std::string_view argumentKindName(ArgumentKind kind) {
    switch (kind) {
    case ArgumentKind::text: return "text";
    case ArgumentKind::data: return "data";
    case ArgumentKind::int32: return "int32";
    case ArgumentKind::uint32: return "uint32";
    case ArgumentKind::int64: return "int64";
    case ArgumentKind::boolean: return "boolean";
    case ArgumentKind::dictionary: return "dictionary";
    case ArgumentKind::endpoint: return "endpoint";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to ArgumentKind.
    return "unknown";
}

// A one-way selector has its reply flag false and no reply arguments.
SelectorDescription SelectorDescription::oneWay(std::string name, std::vector<ArgumentDescription> arguments) {
    return {std::move(name), std::move(arguments), false, {}};
}

SelectorDescription SelectorDescription::withReply(std::string name, std::vector<ArgumentDescription> arguments,
                                                   std::vector<ArgumentDescription> replyArguments) {
    return {std::move(name), std::move(arguments), true, std::move(replyArguments)};
}

IpcInterface::IpcInterface(std::string name, std::vector<SelectorDescription> selectors)
    : name_(std::move(name)), selectors_(std::move(selectors)) {
    // Compares each selector with every one before it; for names a, b, a the third throws
    // "Selector a repeats in" followed by the interface name. Throwing here means no interface
    // with an empty or repeated name exists.
    for (std::size_t i = 0; i < selectors_.size(); ++i) {
        if (selectors_[i].name.empty()) throw std::invalid_argument("Empty selector name in " + name_);
        for (std::size_t j = 0; j < i; ++j) {
            if (selectors_[j].name == selectors_[i].name) {
                throw std::invalid_argument("Selector " + selectors_[i].name + " repeats in " + name_);
            }
        }
    }
}

// A linear scan; the names are unique, so at most one matches. The pointer refers into selectors_
// and lasts as long as the interface; an unknown selector gives nullptr.
const SelectorDescription* IpcInterface::find(std::string_view selector) const {
    for (const auto& description : selectors_) {
        if (description.name == selector) return &description;
    }
    return nullptr;
}

} // namespace pellmark
