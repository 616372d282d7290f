// The description of one interface, shared by both ends of a connection:
// its selectors, the kinds of their arguments and whether (and with what)
// they are answered. Both the sender and the receiver check every message
// against it, so a peer built from another table is caught at the border.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pellmark {

enum class ArgumentKind { text, data, int32, uint32, int64, boolean, dictionary, endpoint };

std::string_view argumentKindName(ArgumentKind kind);

struct ArgumentDescription {
    ArgumentKind kind;
    // May be absent (the counterpart of a nil object). Absent and empty data
    // are different values.
    bool optional = false;

    bool operator==(const ArgumentDescription&) const = default;
};

struct SelectorDescription {
    std::string name;
    std::vector<ArgumentDescription> arguments;
    bool hasReply = false;
    std::vector<ArgumentDescription> replyArguments;

    static SelectorDescription oneWay(std::string name, std::vector<ArgumentDescription> arguments = {});
    static SelectorDescription withReply(std::string name, std::vector<ArgumentDescription> arguments,
                                         std::vector<ArgumentDescription> replyArguments);
};

class IpcInterface {
public:
    // Throws std::invalid_argument when a selector name repeats or is empty.
    IpcInterface(std::string name, std::vector<SelectorDescription> selectors);

    const std::string& name() const { return name_; }
    const std::vector<SelectorDescription>& selectors() const { return selectors_; }
    // nullptr when the interface has no such selector.
    const SelectorDescription* find(std::string_view selector) const;

private:
    std::string name_;
    std::vector<SelectorDescription> selectors_;
};

} // namespace pellmark
