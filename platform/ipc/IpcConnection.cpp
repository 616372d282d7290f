/*
 * Builds the public IpcConnection handle over a shared IpcConnectionImpl and holds its
 * configuration setters. Each factory creates the implementation on the loop's io_context with its
 * role, stores that role's target (service path, endpoint or accepted socket) and wraps it in a
 * handle. Every setter first calls requireConfiguring, which throws once resumed_ is set, so
 * configuration is only written before resume(). resume, invalidate and peerIdentity pass straight
 * through to the implementation.
 */
#include "platform/ipc/IpcConnection.hpp"

#include <stdexcept>

#include <unistd.h>

#include "platform/dispatch/AsioEventLoop.hpp"
#include "platform/ipc/IpcConnectionImpl.hpp"

namespace pellmark {

// Clients by default accept a service owned by root (uid 0) or by this process's effective uid;
// the frame reader is sized by the frame limit, and the strand made here is the executor for all
// strand-only work.
IpcConnectionImpl::IpcConnectionImpl(asio::io_context& context, Role role, IpcConnectionLimits limits)
    : role_(role), limits_(limits), strand_(asio::make_strand(context)), allowedServiceOwners_{0, ::geteuid()},
      reader_(limits.maxFrameBytes) {}

IpcConnectionImpl::~IpcConnectionImpl() {
    // Only reached with no socket operation outstanding (they hold the
    // connection). Calls still waiting must still end, once.
    failEverything(IpcError::invalidated());
}

// Reads the atomic flag, so any thread can call it; the throw happens before the caller writes
// anything, so a late setter leaves the configuration unchanged.
void IpcConnectionImpl::requireConfiguring() const {
    if (resumed_.load()) throw std::logic_error("An IPC connection cannot be configured after resume()");
}

// Returns a copy taken under peerMutex_, so it is safe to call from any thread; it is empty until
// a peer has been recorded.
std::optional<PeerIdentity> IpcConnectionImpl::peerIdentity() const {
    std::lock_guard lock(peerMutex_);
    return peer_;
}

IpcConnection::IpcConnection(std::shared_ptr<IpcConnectionImpl> impl) : impl_(std::move(impl)) {}

IpcConnection::~IpcConnection() = default;

// The implementation's fields are written directly here because no other thread can see it yet and
// it is still configuring.
std::shared_ptr<IpcConnection> IpcConnection::toService(EventLoop& loop, std::filesystem::path socketPath,
                                                        IpcConnectionLimits limits) {
    auto impl = std::make_shared<IpcConnectionImpl>(asioContext(loop), IpcConnectionImpl::Role::serviceClient, limits);
    impl->servicePath_ = std::move(socketPath);
    // Plain new is used because the handle's constructor is private; the result is owned by a
    // shared_ptr, which remoteProxy's shared_from_this needs.
    return std::shared_ptr<IpcConnection>(new IpcConnection(std::move(impl)));
}

std::shared_ptr<IpcConnection> IpcConnection::toEndpoint(EventLoop& loop, IpcEndpoint endpoint,
                                                         IpcConnectionLimits limits) {
    auto impl =
        std::make_shared<IpcConnectionImpl>(asioContext(loop), IpcConnectionImpl::Role::endpointClient, limits);
    impl->endpoint_ = std::move(endpoint);
    return std::shared_ptr<IpcConnection>(new IpcConnection(std::move(impl)));
}

std::shared_ptr<IpcConnection> IpcConnection::accepted(EventLoop& loop, FileDescriptor socket,
                                                       IpcConnectionLimits limits) {
    auto impl = std::make_shared<IpcConnectionImpl>(asioContext(loop), IpcConnectionImpl::Role::accepted, limits);
    // The FileDescriptor gives up ownership, so the asio socket alone closes the descriptor from
    // now on; binding it to strand_ runs its completions there.
    impl->socket_.emplace(impl->strand_, asio::local::stream_protocol(), socket.release());
    return std::shared_ptr<IpcConnection>(new IpcConnection(std::move(impl)));
}

void IpcConnection::setRemoteInterface(IpcInterface interface) {
    impl_->requireConfiguring();
    impl_->remoteInterface_ = std::move(interface);
}

void IpcConnection::setExportedInterface(IpcInterface interface) {
    impl_->requireConfiguring();
    impl_->exportedInterface_ = std::move(interface);
}

void IpcConnection::setExportedObject(std::shared_ptr<ExportedObject> object) {
    impl_->requireConfiguring();
    impl_->exportedObject_ = std::move(object);
}

void IpcConnection::setPeerRequirement(std::shared_ptr<const PeerRequirement> requirement) {
    impl_->requireConfiguring();
    impl_->requirement_ = std::move(requirement);
}

// Replaces the whole set, default root and own uid included; pass them again to keep them.
void IpcConnection::setAllowedServiceOwners(std::set<uid_t> uids) {
    impl_->requireConfiguring();
    impl_->allowedServiceOwners_ = std::move(uids);
}

void IpcConnection::setInterruptionHandler(Handler handler) {
    impl_->requireConfiguring();
    impl_->interruptionHandler_ = std::move(handler);
}

void IpcConnection::setInvalidationHandler(Handler handler) {
    impl_->requireConfiguring();
    impl_->invalidationHandler_ = std::move(handler);
}

void IpcConnection::resume() { impl_->resume(); }

void IpcConnection::invalidate() { impl_->invalidate(); }

// The proxy holds this handle, keeping the connection reachable for as long as the proxy lives.
RemoteProxy IpcConnection::remoteProxy(ErrorHandler errorHandler) {
    return RemoteProxy(shared_from_this(), std::move(errorHandler));
}

std::optional<PeerIdentity> IpcConnection::peerIdentity() const { return impl_->peerIdentity(); }

} // namespace pellmark
