// The system-level steps of an orderly shutdown, behind an interface so the
// sequence can be checked without a kernel client or ending the test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/es/ESMessage.hpp"

namespace pellmark {

class EndpointSecurityClient;

class ShutdownActions {
public:
    virtual ~ShutdownActions() = default;

    // Allows one pending message, not cached, in the form its event needs.
    virtual void respondToMessage(const ESMessage& message) = 0;
    virtual void unsubscribeAll() = 0;
    virtual void deleteClient() = 0;
    virtual void exitProcess(std::int32_t code) = 0;
};

class RealShutdownActions final : public ShutdownActions {
public:
    using ExitProcess = std::function<void(std::int32_t)>;

    RealShutdownActions(std::shared_ptr<EndpointSecurityClient> client, ExitProcess exitProcess)
        : client_(std::move(client)), exitProcess_(std::move(exitProcess)) {}

    void respondToMessage(const ESMessage& message) override;
    void unsubscribeAll() override;
    void deleteClient() override;
    void exitProcess(std::int32_t code) override { exitProcess_(code); }

private:
    const std::shared_ptr<EndpointSecurityClient> client_;
    const ExitProcess exitProcess_;
};

// Allow, not cached: flags for an open, an auth result for the rest.
void respondAllowUncached(EndpointSecurityClient& client, const ESMessage& message);

} // namespace pellmark
