// The composition root of the extension: its whole object graph, built in
// one place and in the order it starts. The environment brings every
// platform object as an interface (the program entry the real ones, the
// tests the simulator, fakes and executors on virtual time); nothing is
// started or connected here, the lifecycle's start() does that.
#pragma once

#include <memory>

#include "extension/EndpointSecurityStarter.hpp"
#include "extension/ExtensionEnvironment.hpp"
#include "extension/ExtensionLifecycle.hpp"
#include "extension/ExtensionState.hpp"
#include "extension/RuntimeStatusReporter.hpp"

namespace pellmark {

struct ExtensionAssembly {
    std::shared_ptr<ExtensionState> state;
    std::shared_ptr<RuntimeStatusReporter> runtimeStatus;
    std::shared_ptr<EndpointSecurityStarter> endpointSecurity;
    // Last, so that it goes first: letting it go stops what it started.
    std::shared_ptr<ExtensionLifecycle> lifecycle;
};

ExtensionAssembly assembleExtension(ExtensionEnvironment environment);

} // namespace pellmark
