/*
 * Describes the five one-way push messages from the daemon to the application and routes an
 * arriving message to the matching handler on AppStreamProtocol. deliver() compares the selector
 * against each constant in turn, moves the single argument (data or text) out of the message, and
 * ignores a selector it does not know.
 */
#include "xpc/AppStreamProtocol.hpp"

namespace pellmark {

const IpcInterface& AppStreamProtocol::interface() {
    using Selector = SelectorDescription;
    // The default empty argument list serves streamResumed, which carries no arguments.
    const auto oneWay = [](std::string_view name, std::vector<ArgumentDescription> arguments = {}) {
        return Selector::oneWay(std::string(name), std::move(arguments));
    };
    // The description is built only on the first call; on later calls the oneWay lambda is created
    // but not used.
    static const IpcInterface description("AppStreamProtocol",
                                          {
                                              oneWay(activityBatchSelector, {{ArgumentKind::data}}),
                                              oneWay(patternBatchSelector, {{ArgumentKind::data}}),
                                              oneWay(alertBatchSelector, {{ArgumentKind::data}}),
                                              oneWay(streamPausedSelector, {{ArgumentKind::text}}),
                                              oneWay(streamResumedSelector),
                                          });
    return description;
}

void AppStreamProtocol::deliver(AppStreamProtocol& target, IpcMessage message) {
    auto& arguments = message.arguments;
    const std::string_view selector = message.selector;
    // arguments[0] is dereferenced without a check because the message is expected to fit
    // interface(), which gives each of these selectors exactly one argument of the kind read here.
    if (selector == activityBatchSelector) {
        target.didReceiveActivityBatch(std::move(*arguments[0].asData()));
    } else if (selector == patternBatchSelector) {
        target.didReceivePatternBatch(std::move(*arguments[0].asData()));
    } else if (selector == alertBatchSelector) {
        target.didReceiveAlertBatch(std::move(*arguments[0].asData()));
    } else if (selector == streamPausedSelector) {
        target.streamPausedWithReason(std::move(*arguments[0].asText()));
    } else if (selector == streamResumedSelector) {
        target.streamResumed();
    }
}

} // namespace pellmark
