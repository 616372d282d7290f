// Application profiles: list, the profiles that own rules, signing facts of
// a bundle, find-or-create from a bundle, and saving an edited profile.
#include "core/policy/ApplicationProfile.hpp"
#include "daemon/AppDaemonHandler.hpp"
#include "daemon/ClientPath.hpp"
#include "daemon/RequestArguments.hpp"
#include "daemon/RuleValidation.hpp"

namespace pellmark {

void AppDaemonHandler::getProfiles(DataReply reply) {
    startTask([this, reply = std::move(reply)] {
        performRequest(
            [this] {
                // Every stored profile is returned; unlike packs, the list is not filtered by the
                // connection's home directory.
                const auto profiles = dependencies_.repos.profiles->fetchAll();
                logger_.debug("getProfiles: returning {} profiles", profiles.size());
                return std::optional<Bytes>(encodeReply(profiles));
            },
            reply);
    });
}

void AppDaemonHandler::getProfileIDsWithRules(DataReply reply) {
    startTask([this, reply = std::move(reply)] {
        performRequest(
            [this] {
                std::vector<std::string> ids;
                // Profile UUIDs are sent as strings, one per profile that still owns a rule.
                for (const UUID& id : dependencies_.repos.pathRules->fetchProfileIDsInUse()) {
                    ids.push_back(id.uuidString());
                }
                logger_.debug("getProfileIDsWithRules: returning {} profile IDs", ids.size());
                return std::optional<Bytes>(encodeReply(ids));
            },
            reply);
    });
}

void AppDaemonHandler::getSigningInfo(std::string bundlePath, DataReply reply) {
    startTask([this, path = std::move(bundlePath), reply = std::move(reply)] {
        performRequest(
            [&] {
                // The path check runs first. A refused path throws, and the signature validator is
                // never reached.
                checkClientPath(path);
                // Without a validator the request fails rather than answering with empty signing
                // facts.
                if (!dependencies_.signatures) throw DaemonError::connectionFailed("Signature checks are unavailable");
                return std::optional<Bytes>(encodeReply(dependencies_.signatures->validate(path)));
            },
            reply);
    });
}

void AppDaemonHandler::findOrCreateProfile(std::string bundlePath, DataReply reply) {
    startTask([this, path = std::move(bundlePath), reply = std::move(reply)] {
        performRequest(
            [&] {
                // The path is checked before the store may create a profile for it.
                checkClientPath(path);
                // The store returns the existing profile for the bundle path, or a new one.
                const ApplicationProfile profile = dependencies_.repos.profiles->ensureProfile(path);
                logger_.info("findOrCreateProfile: resolved {} ({})", profile.id.uuidString(),
                             rawValue(profile.identityTier));
                return std::optional<Bytes>(encodeReply(profile));
            },
            reply, DaemonError::profileCreationFailed);
    });
}

// Inserts the decoded profile when its id is new, and updates it otherwise. The reply echoes the
// decoded profile, and every non-DaemonError failure maps to profileUpdateFailed.
void AppDaemonHandler::updateProfile(Bytes profile, DataReply reply) {
    startTask([this, data = std::move(profile), reply = std::move(reply)] {
        performRequest(
            [&] {
                const auto decoded = decodeArgument<ApplicationProfile>(data, maximumRecordBytes, "Profile");
                // The global profile cannot be changed through this request, whether the call
                // would be an insert or an update.
                if (decoded.id == ApplicationProfile::globalProfile().id) {
                    throw DaemonError::profileUpdateFailed("Cannot modify global profile");
                }
                // A profile's identity decides which rules it normalises to:
                // an empty one, or the path tier's "*", would stand for every
                // process.
                if (decoded.identityValue.empty() ||
                    (decoded.identityTier == IdentityTier::path && decoded.identityValue == "*")) {
                    throw DaemonError::profileUpdateFailed("Profile identity must name one application");
                }
                // The general identity checks run after the wildcard check, and their reason text
                // becomes the error message.
                if (const auto reason =
                        RuleValidation::invalidIdentityReason(decoded.identityTier, decoded.identityValue)) {
                    throw DaemonError::profileUpdateFailed(*reason);
                }
                auto& profiles = *dependencies_.repos.profiles;
                // The existence check and the write are separate store calls, and the choice
                // between insert and update rests on that check.
                if (!profiles.fetch(decoded.id)) {
                    profiles.insert(decoded);
                    logger_.info("updateProfile: created profile {} with {}", decoded.id.uuidString(),
                                 rawValue(decoded.identityTier));
                } else {
                    profiles.update(decoded);
                    logger_.info("updateProfile: updated profile {} to {}", decoded.id.uuidString(),
                                 rawValue(decoded.identityTier));
                }
                return std::optional<Bytes>(encodeReply(decoded));
            },
            reply, DaemonError::profileUpdateFailed);
    });
}

} // namespace pellmark
