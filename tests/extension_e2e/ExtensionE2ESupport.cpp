/*
 * Fixtures of the end-to-end tests: rules with stable ids and fixed dates, rule files written as
 * binary property lists, and readers of the line output of the daemon and the simulated extension.
 * Each read waits at most waitLimit, and an empty string means nothing came in time.
 * SimulatedExtension keeps the answers it passes over, so they can be asked for in any order.
 */
#include "extension_e2e/ExtensionE2ESupport.hpp"

#include <filesystem>
#include <fstream>

#include "foundation/coding/BinaryPlist.hpp"

namespace pellmark::testing {

Rule makeRule(const std::string& targetGlob, Decision action, FileOperation operation, PathPattern processPattern,
              SigningCategory category) {
    // A name-based (version 5) id from the target glob and process pattern, so the same rule built
    // twice gets the same id.
    static const UUID space = *UUID::fromString("0B8E4C21-5A3D-4F6E-8B19-7C2D4E6F8A10");
    return Rule{
        .id = UUID::version5(space, targetGlob + " " + processPattern.stringValue()),
        .matchCdhash = std::nullopt,
        .matchBinaryHash = std::nullopt,
        .signingIdMatch = std::nullopt,
        .matchTeamId = std::nullopt,
        .matchCertificateHash = std::nullopt,
        .processPattern = std::move(processPattern),
        .targetPattern = PathPattern::glob(targetGlob),
        .operation = operation,
        .action = action,
        .source = RuleSource::user,
        .signingCategory = category,
        .alertMode = RuleAlertMode::none,
        .createdAt = Date::fromReference(750000000.0),
        .updatedAt = Date::fromReference(750000000.0),
    };
}

std::string ExtensionRuntime::writeRules(const std::vector<Rule>& rules) const {
    const std::string file = path() + "/rules.bplist";
    const Bytes encoded = bplist::encode(rules);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(encoded.data()),
                                                static_cast<std::streamsize>(encoded.size()));
    return file;
}

std::vector<std::string> eventsThrough(DaemonProcess& daemon, const std::string& target) {
    std::vector<std::string> events;
    for (;;) {
        const std::string line = daemon.lineStartingWith("event ");
        if (line.empty()) return events;
        // Drops the 6-character "event " prefix.
        events.push_back(line.substr(6));
        // Stops at the first event whose line ends in " " + target.
        if (line.ends_with(" " + target)) return events;
    }
}

SimulatedExtension::SimulatedExtension() : process_(TOLVANE_EXTENSION_SIMULATED, {}) {}

void SimulatedExtension::send(const std::string& command) { process_.writeLine(command); }

std::string SimulatedExtension::answerTo(const std::string& id) {
    for (;;) {
        if (auto found = answers_.find(id); found != answers_.end()) return found->second;
        const std::string line = lineStartingWith("answer ");
        if (line.empty()) return "";
        // Lines read "answer <id> <rest>", and 7 skips "answer ". For "answer c3 deny cache=1"
        // this stores c3 → "deny cache=1". With no space after the id, the id is the whole tail
        // and the answer is empty.
        const auto idEnd = line.find(' ', 7);
        answers_[line.substr(7, idEnd - 7)] = idEnd == std::string::npos ? "" : line.substr(idEnd + 1);
    }
}

std::string SimulatedExtension::lineStartingWith(const std::string& prefix) {
    for (;;) {
        const auto line = process_.readLine(waitLimit);
        if (!line) return "";
        // A starts-with test; lines without the prefix are dropped.
        if (line->rfind(prefix, 0) == 0) return *line;
    }
}

std::vector<std::string> SimulatedExtension::remainingLines() {
    std::vector<std::string> lines;
    while (auto line = process_.readLine(waitLimit)) lines.push_back(*line);
    return lines;
}

} // namespace pellmark::testing
