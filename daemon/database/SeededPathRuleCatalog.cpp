#include "daemon/database/SeededPathRuleCatalog.hpp"

#include "core/policy/ApplicationProfile.hpp"

namespace pellmark::SeededPathRuleCatalog {

namespace {

Definition productRule(const char* id, const char* targetPath, FileOperation operation) {
    return Definition{
        .id = id,
        .profileID = ApplicationProfile::tolvane().id,
        .targetPath = targetPath,
        .operation = operation,
        .action = Decision::allow(),
        .source = RuleSource::system,
        .identityTier = IdentityTier::teamID,
        .identityValue = ApplicationProfile::tolvane().identityValue,
        .signingCategory = SigningCategory::any,
    };
}

} // namespace

const std::vector<Definition>& definitions() {
    // Linux homes of what the rules protect (docs/linux-mapping.md): the
    // daemon's state folder, the XDG cache and data folders of the
    // application, and the GNOME login keyring.
    static const std::vector<Definition> list = {
        productRule("5EED0000-0000-0000-0000-000000000003", "**", FileOperation::read),
        productRule("5EED0000-0000-0000-0000-000000000004", "/var/lib/pellmark/**", FileOperation::write),
        productRule("5EED0000-0000-0000-0000-00000000000F", "/home/*/.cache/tolvane/**", FileOperation::write),
        productRule("5EED0000-0000-0000-0000-000000000010", "/home/*/.local/share/tolvane/**", FileOperation::write),
        productRule("5EED0000-0000-0000-0000-000000000011", "/home/*/.local/share/keyrings/login.keyring",
                    FileOperation::write),
    };
    return list;
}

} // namespace pellmark::SeededPathRuleCatalog
