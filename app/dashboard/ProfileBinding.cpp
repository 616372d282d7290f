/*
 * Rewrites rules so that their process match follows an application profile. bindRulesToProfiles
 * walks the rules in order, with at most one asynchronous profile lookup outstanding at a time.
 * Each profile is cached by resolved bundle path, so later rules for the same bundle bind without
 * another request. A rule whose lookup fails is kept unbound and the run goes on. done receives
 * the rules in their input order.
 */
#include "app/dashboard/ProfileBinding.hpp"

#include <map>
#include <cctype>
#include <memory>

#include "core/model/PellmarkConstants.hpp"
#include "core/policy/BundlePathResolver.hpp"
#include "foundation/text/HexString.hpp"

namespace pellmark {

namespace {

// Case-insensitive, so "Foo.APP" counts as a bundle.
bool endsWithApp(const std::string& value) {
    if (value.size() < 4) return false;
    std::string tail = value.substr(value.size() - 4);
    for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".app";
}

// Only glob process patterns other than empty and "*" are bound. Regex patterns and catch-alls
// pass through unchanged.
bool needsProfile(const Rule& rule) {
    return rule.processPattern.kind() == PathPattern::Kind::glob && !rule.processPattern.pattern().empty() &&
           rule.processPattern.pattern() != "*";
}

struct BindingRun {
    AppDaemonConnectionProtocol& connection;
    std::vector<Rule> rules;
    std::vector<Rule> bound;
    std::map<std::string, ApplicationProfile> profiles;
    std::function<void(std::vector<Rule>)> done;
};

// bound.size() is the index of the next rule. Rules needing no lookup, or already in the cache,
// are bound synchronously in the loop. On a cache miss, a request is issued and the function
// returns; the callback appends the result and recurses to resume. The callback's copy of run
// keeps the state alive while the request waits.
void bindNext(const std::shared_ptr<BindingRun>& run) {
    while (run->bound.size() < run->rules.size()) {
        const Rule& rule = run->rules[run->bound.size()];
        if (!needsProfile(rule)) {
            run->bound.push_back(rule);
            continue;
        }
        const auto bundle = BundlePathResolver::resolve(rule.processPattern.pattern());
        if (const auto found = run->profiles.find(bundle); found != run->profiles.end()) {
            run->bound.push_back(bindRule(rule, found->second));
            continue;
        }
        run->connection.findOrCreateProfile(bundle, [run, bundle](AsyncResult<ApplicationProfile> result) {
            const Rule& current = run->rules[run->bound.size()];
            try {
                const auto& profile = result.value();
                run->profiles.insert_or_assign(bundle, profile);
                run->bound.push_back(bindRule(current, profile));
            } catch (const std::exception& error) {
                PellmarkConstants::logger("DashboardViewModel")
                    .error("Failed to resolve profile for rule {}: {}", bundle, error.what());
                run->bound.push_back(current);
            }
            bindNext(run);
        });
        return;
    }
    // done is moved out of run before it is called, so run no longer holds it while it runs.
    auto done = std::move(run->done);
    done(std::move(run->bound));
}

} // namespace

PathPattern processPattern(const Rule& rule, const ApplicationProfile& profile) {
    if (profile.identityTier != IdentityTier::path) return rule.processPattern;
    const auto& value = profile.identityValue;
    if (value == "*") return PathPattern::any();
    if (endsWithApp(value)) return PathPattern::glob(value + "/**");
    return PathPattern::glob(value);
}

// Clears every identity matcher and the alert mode, then sets the single matcher the tier names.
// The path tier sets none.
Rule bindRule(const Rule& rule, const ApplicationProfile& profile) {
    Rule bound = rule;
    bound.processPattern = processPattern(rule, profile);
    bound.alertMode = RuleAlertMode::none;
    bound.matchCdhash.reset();
    bound.matchBinaryHash.reset();
    bound.signingIdMatch.reset();
    bound.matchTeamId.reset();
    bound.matchCertificateHash.reset();
    switch (profile.identityTier) {
    case IdentityTier::teamID: bound.matchTeamId = profile.identityValue; break;
    case IdentityTier::signingID: bound.signingIdMatch = SigningIdMatch::exact(profile.identityValue); break;
    case IdentityTier::certificateHash: bound.matchCertificateHash = bytesFromHexString(profile.identityValue); break;
    case IdentityTier::path: break;
    }
    return bound;
}

void bindRulesToProfiles(AppDaemonConnectionProtocol& connection, std::vector<Rule> rules,
                         std::function<void(std::vector<Rule>)> done) {
    auto run = std::make_shared<BindingRun>(BindingRun{connection, std::move(rules), {}, {}, std::move(done)});
    run->bound.reserve(run->rules.size());
    bindNext(run);
}

} // namespace pellmark
