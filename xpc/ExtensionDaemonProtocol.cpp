/*
 * Builds the message table for the daemon's extension-facing interface and turns one incoming
 * message into a call on the daemon's implementation. interface() describes each selector's
 * argument and reply kinds once. deliver() matches the selector name, reads arguments by position
 * and wraps the message's reply in a closure for the calls that answer. It relies on the message
 * having matched that table first, so each argument accessor is dereferenced directly.
 */
#include "xpc/ExtensionDaemonProtocol.hpp"

namespace pellmark {
namespace {

ExtensionDaemonProtocol::BoolReply boolReply(const IpcMessage& message) {
    // The reply is captured by value, so the closure stays usable after the message itself is
    // moved or gone; it answers with one boolean, the reply kind interface() describes.
    return [reply = *message.reply](bool value) { reply.send({IpcArgument::boolean(value)}); };
}

} // namespace

const IpcInterface& ExtensionDaemonProtocol::interface() {
    using Selector = SelectorDescription;
    // Function-local static: built on the first call and returned thereafter, with initialisation
    // made thread-safe by the language.
    static const IpcInterface description(
        "ExtensionDaemonProtocol",
        {
            Selector::oneWay(std::string(notifyFileWriteSelector), {{ArgumentKind::text}}),
            Selector::withReply(std::string(registerExtensionSelector), {{ArgumentKind::endpoint}},
                                {{ArgumentKind::boolean}}),
            Selector::withReply(std::string(recordActivityBatchSelector), {{ArgumentKind::data}},
                                {{ArgumentKind::boolean}}),
            Selector::withReply(std::string(reportStatusSelector), {{ArgumentKind::text}}, {{ArgumentKind::boolean}}),
            Selector::withReply(std::string(getProtocolVersionSelector), {}, {{ArgumentKind::int32}}),
        });
    return description;
}


void ExtensionDaemonProtocol::deliver(ExtensionDaemonProtocol& target, IpcMessage message) {
    auto& arguments = message.arguments;
    const std::string_view selector = message.selector;
    // A selector not in the table matches no branch and is ignored.
    if (selector == notifyFileWriteSelector) {
        target.notifyFileWrite(std::move(*arguments[0].asText()));
    } else if (selector == registerExtensionSelector) {
        target.registerExtension(*arguments[0].asEndpoint(), boolReply(message));
    } else if (selector == recordActivityBatchSelector) {
        target.recordActivityBatch(std::move(*arguments[0].asData()), boolReply(message));
    } else if (selector == reportStatusSelector) {
        target.reportEndpointSecurityStatus(std::move(*arguments[0].asText()), boolReply(message));
    } else if (selector == getProtocolVersionSelector) {
        // The version reply carries one int32, the reply kind described for this selector.
        target.getProtocolVersion(
            [reply = *message.reply](std::int32_t version) { reply.send({IpcArgument::int32(version)}); });
    }
}

} // namespace pellmark
