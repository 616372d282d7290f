// Fixtures of the end-to-end tests of the extension program: a runtime root
// of its own (sockets, notifications, the build's trust anchors), the rule
// file the test daemon pushes, the extension as a real process (on the
// kernel simulator, driven through its stdin, or on fanotify), and the
// activity events the test daemon prints.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Rule.hpp"
#include "support/ChildProcess.hpp"
#include "support/GuardedProgramSupport.hpp"
#include "xpc_link/LinkTestSupport.hpp"

namespace pellmark::testing {

// A rule with everything the tests do not vary set to defaults.
Rule makeRule(const std::string& targetGlob, Decision action, FileOperation operation = FileOperation::any,
              PathPattern processPattern = PathPattern::any(), SigningCategory category = SigningCategory::any);

// A runtime root with the build's trust anchors, so the extension accepts
// the test daemon, and the rule files that daemon pushes.
class ExtensionRuntime : public TrustedRuntimeRoot {
public:
    // Writes the rules as the daemon encodes a push; returns the file.
    std::string writeRules(const std::vector<Rule>& rules) const;
};

// The events of the daemon's batches, each as "<type> <decision> <source>
// <process> <target>", read until one names `target` (included); what came
// by then when none does in time.
std::vector<std::string> eventsThrough(DaemonProcess& daemon, const std::string& target);

// tolvane_extension_simulated: the extension program on the kernel
// simulator (see tests/peers/ExtensionSimulatorHost.cpp for its commands).
class SimulatedExtension {
public:
    SimulatedExtension();

    pid_t pid() const { return process_.pid(); }
    void send(const std::string& command);
    // What the kernel was answered for the event `id` ("allow cache=1
    // form=flags by=handler"); empty when no answer came in time.
    std::string answerTo(const std::string& id);
    // The next line that starts with `prefix`, or empty.
    std::string lineStartingWith(const std::string& prefix);
    // Every line up to the end of its output.
    std::vector<std::string> remainingLines();
    void signal(int number) const { process_.signal(number); }
    // The exit status (-1 when it did not exit in time, or not normally).
    int waitForExit() { return process_.wait(waitLimit); }

private:
    ChildProcess process_;
    std::map<std::string, std::string> answers_; // read while looking for another
};

} // namespace pellmark::testing
