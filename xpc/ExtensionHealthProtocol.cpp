/*
 * Describes the extension's health interface and dispatches each incoming message to the
 * extension's implementation. Every selector is one-way, so interface() lists argument kinds only
 * and deliver() builds no reply closures. deliver picks the call by selector name and reads
 * arguments by position, relying on the message having matched interface() so each accessor holds
 * a value of the described kind.
 */
#include "xpc/ExtensionHealthProtocol.hpp"

namespace pellmark {

const IpcInterface& ExtensionHealthProtocol::interface() {
    using Selector = SelectorDescription;
    // The defaulted argument list lets the selectors without arguments be written as just their
    // name.
    const auto oneWay = [](std::string_view name, std::vector<ArgumentDescription> arguments = {}) {
        return Selector::oneWay(std::string(name), std::move(arguments));
    };
    static const IpcInterface description(
        "ExtensionHealthProtocol",
        {
            oneWay(heartbeatSelector),
            oneWay(retryStartupSelector),
            oneWay(markUnhealthySelector, {{ArgumentKind::text}}),
            oneWay(syncRulesChunkSelector, {{ArgumentKind::data}, {ArgumentKind::int32}, {ArgumentKind::int32}}),
            oneWay(syncCompleteSelector),
            oneWay(clearRulesSelector),
            oneWay(setDefaultHandlingSelector, {{ArgumentKind::text}, {ArgumentKind::text}, {ArgumentKind::text}}),
            oneWay(setProtectionPausedSelector, {{ArgumentKind::boolean}}),
            oneWay(setDaemonIdentitySelector, {{ArgumentKind::int32}, {ArgumentKind::uint32}}),
        });
    return description;
}


void ExtensionHealthProtocol::deliver(ExtensionHealthProtocol& target, IpcMessage message) {
    auto& arguments = message.arguments;
    // Moves the text out of the message, which deliver owns by value, so each index may be read at
    // most once.
    const auto text = [&](std::size_t i) { return std::move(*arguments[i].asText()); };
    // Integers come through one accessor whatever their width; the cast gives the int32 the table
    // describes.
    const auto int32 = [&](std::size_t i) { return static_cast<std::int32_t>(*arguments[i].asInteger()); };
    const std::string_view selector = message.selector;
    // A selector not in the table matches no branch and is ignored.
    if (selector == heartbeatSelector) {
        target.heartbeat();
    } else if (selector == retryStartupSelector) {
        target.retryEndpointSecurityStartup();
    } else if (selector == markUnhealthySelector) {
        target.markUnhealthy(text(0));
    } else if (selector == syncRulesChunkSelector) {
        // The chunk bytes are moved out; index and total follow the table's order: data at 0,
        // int32 at 1, int32 at 2.
        target.syncRulesChunk(std::move(*arguments[0].asData()), int32(1), int32(2));
    } else if (selector == syncCompleteSelector) {
        target.syncComplete();
    } else if (selector == clearRulesSelector) {
        target.clearRulesAndDecisions();
    } else if (selector == setDefaultHandlingSelector) {
        target.setDefaultHandling(text(0), text(1), text(2));
    } else if (selector == setProtectionPausedSelector) {
        target.setProtectionPaused(*arguments[0].asBoolean());
    } else if (selector == setDaemonIdentitySelector) {
        // pidVersion was described as uint32, so it is cast to unsigned here rather than going
        // through the int32 helper.
        target.setDaemonIdentity(int32(0), static_cast<std::uint32_t>(*arguments[1].asInteger()));
    }
}

} // namespace pellmark
