// The effective policy, its explanation, and the protection packs of the
// connected user: list, detail, apply, remove. A pack belongs to the user
// whose home directory its target is canonical for; a connection sees and
// changes only its own user's packs.
#include "core/model/ActivityEvent.hpp"
#include "core/policy/ApplyProtectionPackRequest.hpp"
#include "core/policy/EffectivePolicyExplainer.hpp"
#include "core/policy/ProtectionPackCatalog.hpp"
#include "core/policy/ProtectionPackCompilationError.hpp"
#include "daemon/AppDaemonHandler.hpp"
#include "daemon/RequestArguments.hpp"
#include "foundation/text/Whitespace.hpp"

namespace pellmark {

namespace {

// Removes the verb from a preview title. For example, "Allow `~/Docs`" gives "~/Docs", "Block
// ~/Docs" gives "~/Docs", and any other title is returned unchanged.
std::string detailRuleTitle(std::string_view title) {
    constexpr std::string_view quotedAllow = "Allow `";
    // The size check excludes the title "Allow `" itself, which ends with a backtick. Without it,
    // 7 − 7 − 1 would underflow; instead that title falls through to the "Allow " prefix and
    // yields "`".
    if (title.starts_with(quotedAllow) && title.size() > quotedAllow.size() && title.ends_with('`')) {
        return std::string(title.substr(quotedAllow.size(), title.size() - quotedAllow.size() - 1));
    }
    for (const std::string_view prefix : {std::string_view("Allow "), std::string_view("Block ")}) {
        if (title.starts_with(prefix)) return std::string(title.substr(prefix.size()));
    }
    return std::string(title);
}

// Only the title comes from the preview row. Action, operation, target, signing category and
// identity come from the compiled rule.
CompiledProtectionPackDetailRule detailRule(const Rule& rule, const ProtectionPackPreviewRuleRow& preview) {
    const EditingIdentity identity = rule.deriveIdentity();
    return CompiledProtectionPackDetailRule{
        .id = rule.id,
        .title = detailRuleTitle(preview.title),
        .action = rule.action,
        .operation = rule.operation,
        .targetPath = rule.targetPattern.stringValue(),
        .identityTier = identity.tier,
        .identityValue = identity.value,
        .signingCategory = rule.signingCategory,
    };
}

} // namespace

// An unknown pack id is hidden. A known pack is visible only when its target is canonical for this
// connection's home directory.
bool AppDaemonHandler::isAppVisible(const AppliedProtectionPack& pack) const {
    const ProtectionPackDescriptor* descriptor = ProtectionPackCatalog::descriptor(pack.packID);
    if (!descriptor) {
        logger_.error("Skipping unknown protection pack while filtering app-visible state: {}", pack.packID);
        return false;
    }
    return descriptor->hasCanonicalMaterializedTargetPath(pack.materializedTargetPath, clientHomeDirectory_);
}

// Recompiles the pack's rules from its catalog descriptor and stored target. An unknown pack, a
// compilation failure or too few preview rows yields nullopt, logged, and never an error reply.
std::optional<CompiledProtectionPackDetail> AppDaemonHandler::compiledPackDetail(
    const AppliedProtectionPack& pack) const {
    const ProtectionPackDescriptor* descriptor = ProtectionPackCatalog::descriptor(pack.packID);
    if (!descriptor) {
        logger_.error("Skipping unknown protection pack during detail build: {}", pack.packID);
        return std::nullopt;
    }
    std::vector<Rule> rules;
    try {
        rules = descriptor->makeCompiledRules(pack.materializedTargetPath, RuleSource::pack, pack.createdAt,
                                              pack.updatedAt);
    } catch (const ProtectionPackCompilationError&) {
        logger_.error("Skipping protection pack detail with unmaterializable target:\n{}\ntarget={}", pack.packID,
                      log::priv(pack.materializedTargetPath));
        return std::nullopt;
    } catch (const std::exception&) {
        logger_.error("Skipping protection pack detail due to compilation error: {}", pack.packID);
        return std::nullopt;
    }
    // Preview rows pair with rules by index, so there must be one for every rule. For example, 3
    // rules and 2 rows skip the detail, while 2 rules and 3 rows ignore the third row.
    if (descriptor->previewRules.size() < rules.size()) {
        logger_.error("Skipping protection pack detail with mismatched preview rows: {}", pack.packID);
        return std::nullopt;
    }
    CompiledProtectionPackDetail detail{
        .appliedPackID = pack.id,
        .packID = pack.packID,
        .packTitle = descriptor->title,
        .packSummary = descriptor->summary,
        .materializedTargetPath = pack.materializedTargetPath,
        .initialSource = pack.initialSource,
        .rules = {},
    };
    for (std::size_t index = 0; index < rules.size(); ++index) {
        detail.rules.push_back(detailRule(rules[index], descriptor->previewRules[index]));
    }
    return detail;
}

void AppDaemonHandler::getEffectivePolicy(DataReply reply) {
    // Capturing `this` is enough, because startTask holds the handler until the task ends.
    startTask([this, reply = std::move(reply)] {
        performRequest(
            [this] {
                // The entries are compiled for this connection's home directory only.
                const auto entries = effectivePolicyBuilder_.build(clientHomeDirectory_);
                logger_.debug("getEffectivePolicy: returning {} compiled entries", entries.size());
                return std::optional<Bytes>(encodeReply(entries));
            },
            reply);
    });
}

void AppDaemonHandler::explainEffectivePolicy(Bytes activityEvent, DataReply reply) {
    startTask([this, data = std::move(activityEvent), reply = std::move(reply)] {
        performRequest(
            [&] {
                // The event is decoded under the one-record cap, 1 << 20 = 1,048,576 bytes. A
                // decode failure becomes the error reply.
                const auto event = decodeArgument<ActivityEvent>(data, maximumRecordBytes, "Activity event");
                std::optional<EffectivePolicyEntry> winning;
                // Only an event that names a rule gets a winning entry. Otherwise the explainer
                // receives nullopt.
                if (const auto& ruleID = event.source.ruleId()) {
                    winning = effectivePolicyBuilder_.entry(*ruleID, clientHomeDirectory_);
                }
                return std::optional<Bytes>(encodeReply(EffectivePolicyExplainer::explain(event, winning)));
            },
            reply);
    });
}

void AppDaemonHandler::getAppliedProtectionPacks(DataReply reply) {
    startTask([this, reply = std::move(reply)] {
        performRequest(
            [this] {
                std::vector<AppliedProtectionPack> visible;
                // Packs whose target belongs to another user's home, or whose pack id is unknown,
                // are dropped from the list.
                for (auto& pack : dependencies_.repos.appliedProtectionPacks->fetchAll()) {
                    if (isAppVisible(pack)) visible.push_back(std::move(pack));
                }
                logger_.debug("getAppliedProtectionPacks: returning {} packs", visible.size());
                return std::optional<Bytes>(encodeReply(visible));
            },
            reply);
    });
}

void AppDaemonHandler::getCompiledProtectionPackDetail(std::string appliedPackID, DataReply reply) {
    startTask([this, text = std::move(appliedPackID), reply = std::move(reply)] {
        performRequest(
            [&]() -> std::optional<Bytes> {
                // Only a malformed id is an error. A missing pack, another user's pack and an
                // uncompilable pack all answer with empty Bytes, so they look alike to the caller.
                const auto id = parseUUIDArgument(text);
                if (!id) throw DaemonError::invalidArgument("Invalid protection pack ID");
                const auto pack = dependencies_.repos.appliedProtectionPacks->fetch(*id);
                if (!pack) {
                    logger_.debug("getCompiledProtectionPackDetail: no pack found for id {}", text);
                    return Bytes{};
                }
                if (!isAppVisible(*pack)) {
                    logger_.error("getCompiledProtectionPackDetail: rejected cross-home lookup id={}", text);
                    return Bytes{};
                }
                const auto detail = compiledPackDetail(*pack);
                logger_.debug("getCompiledProtectionPackDetail:\nfound={} id={}", detail.has_value(), text);
                if (!detail) return Bytes{};
                return encodeReply(*detail);
            },
            reply);
    });
}

void AppDaemonHandler::applyProtectionPack(Bytes request, DataReply reply) {
    startTask([this, data = std::move(request), reply = std::move(reply)] {
        // Written, pushed, then answered: the answer means the extension
        // has (or could not be given) the pack's rules.
        std::optional<AppliedProtectionPack> applied;
        // Uses attempt rather than performRequest, because the reply must wait for the push. Its
        // default mapper turns store failures into connectionFailed.
        auto failure = attempt([&] {
            const auto decoded =
                decodeArgument<ApplyProtectionPackRequest>(data, maximumRecordBytes, "Protection pack request");
            // Trimming before the emptiness checks means a value of only whitespace is rejected as
            // missing.
            const std::string packID(trimWhitespaceAndNewlines(decoded.packID));
            const std::string target(trimWhitespaceAndNewlines(decoded.materializedTargetPath));
            if (packID.empty()) throw DaemonError::invalidArgument("Protection pack ID is required");
            if (target.empty()) throw DaemonError::invalidArgument("Protection pack target path is required");
            const ProtectionPackDescriptor* descriptor = ProtectionPackCatalog::descriptor(packID);
            if (!descriptor) throw DaemonError::invalidArgument("Unknown protection pack ID: " + packID);
            // The target must be canonical for this connection's home, so a connection cannot
            // apply a pack for another user.
            if (!descriptor->hasCanonicalMaterializedTargetPath(target, clientHomeDirectory_)) {
                throw DaemonError::invalidArgument(
                    "Protection pack target path must be canonical for the current user and pack " + packID);
            }
            const auto candidate = AppliedProtectionPack::make(std::nullopt, packID, target, decoded.source,
                                                               dependencies_.clock(), std::nullopt);
            // When a pack with the candidate's id is already stored, that stored pack is answered
            // and nothing is inserted.
            if (auto existing = dependencies_.repos.appliedProtectionPacks->fetch(candidate.id)) {
                logger_.debug("applyProtectionPack: returning existing pack {}", existing->id.uuidString());
                applied = std::move(existing);
            } else {
                dependencies_.repos.appliedProtectionPacks->insert(candidate);
                logger_.info("applyProtectionPack: created pack {}", candidate.id.uuidString());
                applied = candidate;
            }
        });
        // A failed request is answered at once and triggers no push.
        if (failure) {
            reply(std::nullopt, std::move(failure));
            return;
        }
        // The pack is copied into the continuation, which runs as a new task after the push.
        // Encoding inside performRequest means an encoding failure still becomes an error reply.
        pushRules([this, reply, pack = *applied] {
            performRequest([&] { return std::optional<Bytes>(encodeReply(pack)); }, reply);
        });
    });
}

// This handles its own errors instead of using performBoolRequest, because several outcomes answer
// false without an error.
void AppDaemonHandler::removeProtectionPack(std::string appliedPackID, BoolErrorReply reply) {
    startTask([this, text = std::move(appliedPackID), reply = std::move(reply)] {
        const auto id = parseUUIDArgument(text);
        if (!id) {
            // The logged text is capped at maximumTextBytes, 64 << 10 = 65,536 bytes.
            logger_.error("removeProtectionPack: invalid UUID string: {}", text.substr(0, maximumTextBytes));
            reply(false, DaemonError::invalidArgument("Invalid protection pack ID"));
            return;
        }
        bool removed = false;
        try {
            const auto pack = dependencies_.repos.appliedProtectionPacks->fetch(*id);
            // A pack id that is not stored answers false with no error, and nothing is pushed.
            if (!pack) {
                reply(false, std::nullopt);
                return;
            }
            // Another user's pack is answered exactly like a missing one.
            if (!isAppVisible(*pack)) {
                logger_.error("removeProtectionPack: rejected cross-home removal id={}", text);
                reply(false, std::nullopt);
                return;
            }
            // isAppVisible has already refused unknown pack ids, so the descriptor found here
            // exists.
            if (!ProtectionPackCatalog::descriptor(pack->packID)->isRemovable) {
                logger_.error("removeProtectionPack: rejected removal of built-in pack id={}", text);
                reply(false, DaemonError::invalidArgument("Protection pack '" + pack->packID +
                                                          "' is built-in and cannot be removed"));
                return;
            }
            removed = dependencies_.repos.appliedProtectionPacks->deletePack(*id);
        } catch (const std::exception& error) {
            logger_.error("removeProtectionPack: database error: {}", error.what());
            reply(false, DaemonError::connectionFailed(error.what()));
            return;
        }
        logger_.info("removeProtectionPack: removed={} id={}", removed, text);
        // When deletePack reports nothing deleted, the answer is false and no push happens.
        if (!removed) {
            reply(false, std::nullopt);
            return;
        }
        // The success answer is sent only after the push has ended, so the extension no longer
        // holds the pack's rules.
        pushRules([reply] { reply(true, std::nullopt); });
    });
}

} // namespace pellmark
