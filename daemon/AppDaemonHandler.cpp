/*
 * Implements the frame shared by every request of one application connection: construction, the
 * connection's stream state, the request wrappers and the status requests. A request hands its
 * work to startTask, and the task holds the handler through shared_from_this until it has replied.
 * Inside the task, attempt, performRequest or performBoolRequest run the body and turn any thrown
 * DaemonError or std::exception into the one error reply. A change that must reach the extension
 * goes through pushRules, whose continuation runs as a fresh task once the push has ended. The
 * status requests answer directly from the dependency closures, with a fixed fallback when a
 * closure is absent.
 */
#include "daemon/AppDaemonHandler.hpp"

#include "core/model/PellmarkConstants.hpp"
#include "core/policy/PathNormalizer.hpp"

namespace pellmark {

namespace {

constexpr std::string_view pingText = "PellmarkDaemon v1.0.0 - OK";

} // namespace

std::shared_ptr<AppDaemonHandler> AppDaemonHandler::create(Dependencies dependencies,
                                                           const std::string& homeDirectory) {
    // The constructor is private, so make_shared cannot reach it. The handler must live in a
    // shared_ptr because startTask and pushRules call shared_from_this.
    return std::shared_ptr<AppDaemonHandler>(
        new AppDaemonHandler(std::move(dependencies), PathNormalizer::normalize(homeDirectory)));
}

// dependencies_ is declared before effectivePolicyBuilder_, so it is initialised first. The
// builder reads the repositories from the member, not from the moved-from parameter.
AppDaemonHandler::AppDaemonHandler(Dependencies dependencies, std::string clientHomeDirectory)
    : dependencies_(std::move(dependencies)),
      effectivePolicyBuilder_(dependencies_.repos.pathRules, dependencies_.repos.appliedProtectionPacks),
      clientHomeDirectory_(std::move(clientHomeDirectory)), logger_(PellmarkConstants::logger("app-handler")) {}

// Decoding and dispatch are left to AppDaemonProtocol::deliver, with this handler as the target of
// the call.
void AppDaemonHandler::receive(IpcMessage message) { AppDaemonProtocol::deliver(*this, std::move(message)); }

// MARK: - Stream state

void AppDaemonHandler::setAppStreamProxy(RemoteProxy proxy) {
    {
        std::lock_guard lock(mutex_);
        appStreamProxy_ = std::move(proxy);
    }
    logger_.debug("App stream proxy set");
}

void AppDaemonHandler::clearAppStreamProxy() {
    // The ids are taken out under the lock, and the streams are called only after it is released.
    std::optional<UUID> activity;
    std::optional<UUID> alerts;
    {
        std::lock_guard lock(mutex_);
        // std::exchange both reads and clears the id. A second clear then finds nothing and
        // unsubscribes nothing.
        activity = std::exchange(subscriberId_, std::nullopt);
        alerts = std::exchange(alertSubscriberId_, std::nullopt);
        appStreamProxy_.reset();
        // A subscription that began before this point sees a different count when it finishes, and
        // is undone.
        ++teardowns_;
    }
    // The streams are told outside the lock: they take their own.
    if (activity && dependencies_.activityStream) dependencies_.activityStream->unsubscribe(*activity);
    if (alerts && dependencies_.alertStream) dependencies_.alertStream->unsubscribe(*alerts);
    logger_.debug("App stream proxy cleared");
}

// This returns a copy made under the lock, so the caller can use the proxy without holding mutex_.
std::optional<RemoteProxy> AppDaemonHandler::currentProxy() const {
    std::lock_guard lock(mutex_);
    return appStreamProxy_;
}

std::optional<UUID> AppDaemonHandler::activitySubscriberID() const {
    std::lock_guard lock(mutex_);
    return subscriberId_;
}

std::optional<UUID> AppDaemonHandler::alertSubscriberID() const {
    std::lock_guard lock(mutex_);
    return alertSubscriberId_;
}

bool AppDaemonHandler::hasAppStreamProxy() const {
    std::lock_guard lock(mutex_);
    return appStreamProxy_.has_value();
}

// MARK: - Running a request

void AppDaemonHandler::startTask(Task task) {
    // The task holds the handler until it has replied.
    dependencies_.startTask([self = shared_from_this(), task = std::move(task)] { task(); });
}

// A DaemonError passes through unchanged. Any other std::exception becomes mapper(what()); for
// example, with profileCreationFailed a store error turns into that error. Both cases are logged,
// and nullopt means the body finished.
std::optional<DaemonError> AppDaemonHandler::attempt(const std::function<void()>& body, ErrorMapper mapper) {
    try {
        body();
        return std::nullopt;
    } catch (const DaemonError& error) {
        logger_.error("Request failed: {}", error.what());
        return error;
    } catch (const std::exception& error) {
        logger_.error("Request failed: {}", error.what());
        return mapper(error.what());
    }
}

// Exactly one reply is sent: either (result, nullopt), or (nullopt, error) when the body threw.
void AppDaemonHandler::performRequest(DataBody body, DataReply reply, ErrorMapper mapper) {
    std::optional<Bytes> result;
    if (auto error = attempt([&] { result = body(); }, mapper)) {
        reply(std::nullopt, std::move(error));
        return;
    }
    reply(std::move(result), std::nullopt);
}

void AppDaemonHandler::performBoolRequest(BoolBody body, BoolErrorReply reply, ErrorMapper mapper) {
    auto error = attempt(body, mapper);
    // The success flag is the absence of an error, so the reply is (true, nullopt) or (false,
    // error).
    reply(!error, std::move(error));
}

void AppDaemonHandler::pushRules(Task then) {
    // When no push closure is wired in, the continuation runs at once on the current task.
    if (!dependencies_.onRulesChanged) {
        then();
        return;
    }
    // The push may call done from any thread. Re-entering through startTask puts `then` back on a
    // request task, and self keeps the handler alive until then.
    dependencies_.onRulesChanged(
        [self = shared_from_this(), then = std::move(then)]() mutable { self->startTask(std::move(then)); });
}

// MARK: - Status requests, answered on the connection's queue

void AppDaemonHandler::ping(TextReply reply) { reply(std::string(pingText)); }

void AppDaemonHandler::getDaemonVersion(TextReply reply) {
    // When no bundle opener is wired in, the reply is the text "unknown" rather than an error.
    reply(dependencies_.bundles ? PellmarkConstants::bundleVersion(*dependencies_.bundles) : std::string("unknown"));
}

void AppDaemonHandler::isExtensionConnected(BoolReply reply) {
    // An absent closure answers false, as does a closure that returns false.
    reply(dependencies_.checkExtensionConnected && dependencies_.checkExtensionConnected());
}

void AppDaemonHandler::getExtensionSyncStatus(TextReply reply) {
    // When no status closure is present, the status is reported as disconnected.
    const auto status = dependencies_.syncStatus ? dependencies_.syncStatus() : ExtensionSyncStatus::disconnected;
    reply(std::string(rawValue(status)));
}

void AppDaemonHandler::getExtensionRuntimeStatus(TextReply reply) {
    const auto status =
        dependencies_.runtimeStatus ? dependencies_.runtimeStatus() : ExtensionRuntimeStatus::unknown;
    reply(std::string(rawValue(status)));
}

void AppDaemonHandler::requestExtensionRuntimeRefresh(BoolReply reply) {
    // An absent refresh closure reports false and requests nothing.
    reply(dependencies_.requestRuntimeRefresh && dependencies_.requestRuntimeRefresh());
}

} // namespace pellmark
