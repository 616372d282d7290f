/*
 * Checks the BundlePathResolver functions that turn an executable path into its enclosing ".app"
 * bundle, a display name, a truncated name and a home-abbreviated path. Most tests are tables of
 * inputs and expected outputs. NamesFromTheBundleInfo builds real bundles in a temporary folder
 * through BundleFolder and reads them with RealBundleOpener, so those cases depend on the file
 * system. The last test also reads the current user's home directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/policy/BundlePathResolver.hpp"
#include "core/policy/HomeDirectory.hpp"
#include "core/policy/TemporaryDirectory.hpp"
#include "platform/bundle/RealBundleOpener.hpp"

using namespace pellmark;
using namespace pellmark::BundlePathResolver;

namespace {

namespace fs = std::filesystem;
using OptionalText = std::optional<std::string>;

// A folder of bundles on disk, removed afterwards.
class BundleFolder {
public:
    // A bundle whose Contents/Info.plist holds the given string entries.
    std::string addBundle(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        const fs::path bundle = root_ / name;
        fs::create_directories(bundle / "Contents" / "MacOS");
        std::ofstream info(bundle / "Contents" / "Info.plist");
        info << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        for (const auto& [key, value] : entries) info << "<key>" << key << "</key><string>" << value << "</string>\n";
        info << "</dict>\n</plist>\n";
        return bundle;
    }
    std::string path(const std::string& name) const { return root_ / name; }

private:
    pellmark::testing::TemporaryDirectory directory_;
    // root_ reads directory_ in its initializer, so directory_ must stay declared first, because
    // members are initialised in declaration order.
    fs::path root_ = directory_.path();
};

} // namespace

TEST(BundlePathResolverTests, RecognisesAndResolvesBundles) {
    // The extension check ignores case and looks only at the last component. A combining mark
    // inside the extension makes it something other than ".app".
    EXPECT_TRUE(isAppBundle("/opt/Foo.APP"));
    EXPECT_TRUE(isAppBundle("/opt/Foo.app"));
    EXPECT_FALSE(isAppBundle("/opt/Foo.app/Contents"));
    EXPECT_FALSE(isAppBundle("/opt/Foo.ap\xCC\x81p"));

    // resolve returns the outermost ".app" component, so a bundle nested inside another resolves
    // to the outer one. An upper-case extension comes back as ".app". Paths with no bundle,
    // including ".application" and the empty path, come back unchanged.
    const struct { const char* executable; const char* bundle; } cases[] = {
        {"/usr/bin/ssh", "/usr/bin/ssh"},
        {"/opt/Foo.app", "/opt/Foo.app"},
        {"/opt/Foo.app/Contents/MacOS/Foo", "/opt/Foo.app"},
        {"/opt/Foo.APP/Contents/MacOS/Foo", "/opt/Foo.app"},
        {"/opt/A.app/Contents/Helpers/B.app/Contents/MacOS/B", "/opt/A.app"},
        {"/opt/notes.application/x", "/opt/notes.application/x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.executable), c.bundle) << c.executable;
}

TEST(BundlePathResolverTests, NamesFromThePath) {
    // A signing identifier wins when it has a non-empty last dot-separated part, and a trailing
    // dot is skipped to find it. "..." and "" have no such part, so the name falls back to the
    // path's last component without ".app", ignoring a trailing slash. "/" names itself.
    const struct { const char* path; OptionalText signingID; const char* name; } cases[] = {
        {"/opt/Foo.app", std::nullopt, "Foo"},
        {"/opt/Foo.app/", std::nullopt, "Foo"},
        {"/opt/Foo.APP", std::nullopt, "Foo"},
        {"/opt/Foo.app", "com.example.Editor", "Editor"},
        {"/opt/Foo.app", "com.example.Editor.", "Editor"},
        {"/opt/Foo.app", "...", "Foo"},
        {"/opt/Foo.app", "", "Foo"},
        {"/usr/bin/ssh", "org.debian.openssh-client.ssh", "ssh"},
        {"/usr/bin/ssh", std::nullopt, "ssh"},
        {"/", std::nullopt, "/"},
        {"tool", std::nullopt, "tool"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extractDisplayNameFromPath(c.path, c.signingID), c.name) << c.path << " " << c.signingID.value_or("-");
    }
    // displayName resolves the bundle first, so a helper inside Foo.app is named "Foo" unless a
    // signing identifier supplies another name.
    EXPECT_EQ(displayName("/opt/Foo.app/Contents/MacOS/Agent", std::nullopt), "Foo");
    EXPECT_EQ(displayName("/opt/Foo.app/Contents/MacOS/Agent", "dev.example.Agent"), "Agent");
    EXPECT_EQ(displayName("/usr/bin/curl", std::nullopt), "curl");
}

TEST(BundlePathResolverTests, NamesFromTheBundleInfo) {
    BundleFolder folder;
    const std::string both = folder.addBundle("Both.app", {{"CFBundleDisplayName", "Shown"}, {"CFBundleName", "Plain"}});
    const std::string plain = folder.addBundle("Plain.app", {{"CFBundleDisplayName", ""}, {"CFBundleName", "Plain"}});
    const std::string bare = folder.addBundle("Bare.app", {{"CFBundleName", ""}});
    // The order these cases show: a non-empty CFBundleDisplayName beats the signing identifier. An
    // empty one falls through to CFBundleName. An empty CFBundleName falls through to the signing
    // identifier, and then to the bundle's own name. A bundle that does not exist is named from
    // its path.
    const struct { std::string path; OptionalText signingID; const char* name; } cases[] = {
        {both, "com.example.X", "Shown"},
        {plain, std::nullopt, "Plain"},
        {bare, std::nullopt, "Bare"},
        {bare, "com.example.X", "X"},
        {folder.path("Missing.app"), std::nullopt, "Missing"},
    };
    for (const auto& c : cases) EXPECT_EQ(extractDisplayName(c.path, c.signingID, RealBundleOpener()), c.name) << c.path;
}

TEST(BundlePathResolverTests, TruncatesToWholeCharacters) {
    // The limit counts characters. Twenty characters fit exactly, while 21 keep 17 characters and
    // add "...", which makes 20 again.
    EXPECT_EQ(truncatedDisplayName("/usr/bin/abcdefghijklmnopqrst", std::nullopt, 20), "abcdefghijklmnopqrst");
    EXPECT_EQ(truncatedDisplayName("/usr/bin/abcdefghijklmnopqrstu", std::nullopt, 20), "abcdefghijklmnopq...");
    // "e" with a combining acute counts as one character, so four such characters fit in 4. With
    // five, only one character plus "..." remains, and the mark stays with its base letter.
    EXPECT_EQ(truncatedDisplayName("/usr/bin/e\xCC\x81" "bcd", std::nullopt, 4), "e\xCC\x81" "bcd");
    EXPECT_EQ(truncatedDisplayName("/usr/bin/e\xCC\x81" "bcde", std::nullopt, 4), "e\xCC\x81...");
    // A limit of 3 leaves room only for "..."; any smaller limit throws invalid_argument.
    EXPECT_EQ(truncatedDisplayName("/usr/bin/abcd", std::nullopt, 3), "...");
    EXPECT_THROW(truncatedDisplayName("/usr/bin/abcd", std::nullopt, 2), std::invalid_argument);
}

TEST(BundlePathResolverTests, AbbreviatesTheHomeDirectory) {
    // A trailing slash on the home is ignored, while one on the path is kept. A home of "/" covers
    // every absolute path, and an empty home abbreviates nothing.
    const struct { const char* path; const char* home; const char* abbreviated; } cases[] = {
        {"/home/alice", "/home/alice", "~"},
        {"/home/alice/", "/home/alice", "~/"},
        {"/home/alice/.ssh/id_rsa", "/home/alice", "~/.ssh/id_rsa"},
        {"/home/alice/x", "/home/alice/", "~/x"},
        {"/home/alice", "/home/alice/", "~"},
        // Only whole components: a sibling that extends the name is not inside.
        {"/home/alice/x", "/home/al", "/home/alice/x"},
        {"/home/al", "/home/alice", "/home/al"},
        {"/etc/hosts", "/home/alice", "/etc/hosts"},
        {"/etc/hosts", "/", "~/etc/hosts"},
        {"/etc/hosts", "", "/etc/hosts"},
    };
    for (const auto& c : cases) EXPECT_EQ(abbreviateWithTilde(c.path, c.home), c.abbreviated) << c.path << " " << c.home;

    const std::string home = currentUserHomeDirectory().value();
    // The one-argument form uses the current user's home; appending "x" to it shows that the
    // whole-component rule holds there too.
    EXPECT_EQ(abbreviateWithTilde(home + "/Documents"), "~/Documents");
    EXPECT_EQ(abbreviateWithTilde(home + "x/Documents"), home + "x/Documents");
}
