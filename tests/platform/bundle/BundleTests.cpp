/*
 * Tests the real bundle opener, which reads a bundle folder's Info.plist in XML or binary form,
 * and the fake one that serves prepared bundles. The fixture gives each test a fresh temporary
 * root, and write() builds bundle trees in it. A path that is not a folder yields no bundle. A
 * folder whose list is missing, malformed or refused still opens, with no entries. A malformed or
 * refused list also carries an infoError, and that error is logged once under the "bundle"
 * category. The tests also cover how the main bundle folder is derived from an executable's path.
 */
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/bundle/FakeBundleOpener.hpp"
#include "platform/bundle/RealBundleOpener.hpp"
#include "platform/log/LogCapture.hpp"

namespace pellmark {
namespace {

namespace fs = std::filesystem;

// Besides the text entries, the list holds an empty CFBundleVersion text and three entries that
// are not texts (a boolean, an integer and an array); stringValue must report those three as
// absent.
const char* const kXmlInfo = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDisplayName</key>
	<string>Tolvane Helper</string>
	<key>CFBundleName</key>
	<string>Helper</string>
	<key>CFBundleShortVersionString</key>
	<string>1.9</string>
	<key>CFBundleIdentifier</key>
	<string>dev.dromlex.tolvane.helper</string>
	<key>CFBundleVersion</key>
	<string></string>
	<key>LSUIElement</key>
	<true/>
	<key>CFBundleInfoDictionaryVersion</key>
	<integer>6</integer>
	<key>CFBundleURLTypes</key>
	<array><string>tolvane</string></array>
</dict>
</plist>
)";

// The same entries, written as a binary property list by libplist.
std::string binaryInfo() {
    // plist_dict_set_item and plist_array_append_item hand ownership of each new node to its
    // container, so freeing the dictionary alone releases them all; the buffer from plist_to_bin
    // needs its own plist_to_bin_free.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleDisplayName", plist_new_string("Tolvane Helper"));
    plist_dict_set_item(dict, "CFBundleName", plist_new_string("Helper"));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string("1.9"));
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("dev.dromlex.tolvane.helper"));
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_string(""));
    plist_dict_set_item(dict, "LSUIElement", plist_new_bool(1));
    plist_dict_set_item(dict, "CFBundleInfoDictionaryVersion", plist_new_uint(6));
    plist_t types = plist_new_array();
    plist_array_append_item(types, plist_new_string("tolvane"));
    plist_dict_set_item(dict, "CFBundleURLTypes", types);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    // The length is passed explicitly because binary list bytes can contain zeros.
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(dict);
    return result;
}

class BundleTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrently running test processes apart, and the removal first
        // clears whatever an earlier run with the same id left behind.
        root_ = fs::temp_directory_path() / ("bundle-tests-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Writes contents to <root>/<relative>, creating the folders on the way.
    std::string write(const std::string& relative, const std::string& contents) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the opener reads it.
        std::ofstream(path, std::ios::binary) << contents;
        return path.string();
    }
    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
    RealBundleOpener opener_;
};

TEST_F(BundleTests, ReadsXmlAndBinaryInfoLists) {
    // Both encodings must give identical results; the format name labels each failure.
    const std::pair<const char*, std::string> formats[] = {{"xml", kXmlInfo}, {"binary", binaryInfo()}};
    for (const auto& [format, bytes] : formats) {
        const std::string bundlePath = path(std::string(format) + "/Helper.app");
        write(std::string(format) + "/Helper.app/Contents/Info.plist", bytes);
        const auto bundle = opener_.open(bundlePath);
        ASSERT_TRUE(bundle) << format;
        EXPECT_EQ(bundle->bundlePath(), bundlePath);
        EXPECT_EQ(bundle->displayName(), "Tolvane Helper") << format;
        EXPECT_EQ(bundle->name(), "Helper") << format;
        EXPECT_EQ(bundle->shortVersionString(), "1.9") << format;
        EXPECT_EQ(bundle->bundleIdentifier(), "dev.dromlex.tolvane.helper") << format;
        // An empty text is a present value, distinct from the nullopt of a missing or non-text
        // key.
        EXPECT_EQ(bundle->stringValue("CFBundleVersion"), "") << format;
        // Present but not texts.
        for (const char* key : {"LSUIElement", "CFBundleInfoDictionaryVersion", "CFBundleURLTypes"}) {
            EXPECT_EQ(bundle->stringValue(key), std::nullopt) << format << " " << key;
        }
        EXPECT_EQ(bundle->stringValue("CFBundleExecutable"), std::nullopt) << format;
        EXPECT_EQ(bundle->infoError(), std::nullopt) << format;
    }
}

// Without a Contents folder the list is read from the bundle's top; when both exist,
// Contents/Info.plist is used, so the second bundle's name is "Inner".
TEST_F(BundleTests, FlatBundlesKeepTheListAtTheTopAndContentsWins) {
    const std::string flat = path("Flat.app");
    write("Flat.app/Info.plist", kXmlInfo);
    EXPECT_EQ(opener_.open(flat)->name(), "Helper");

    const std::string both = path("Both.app");
    write("Both.app/Info.plist", kXmlInfo);
    write("Both.app/Contents/Info.plist", R"(<plist version="1.0"><dict><key>CFBundleName</key><string>Inner</string></dict></plist>)");
    EXPECT_EQ(opener_.open(both)->name(), "Inner");
}

TEST_F(BundleTests, FolderWithoutInfoListOpensEmpty) {
    fs::create_directories(path("Bare.app/Contents/MacOS"));
    const auto bundle = opener_.open(path("Bare.app"));
    ASSERT_TRUE(bundle);
    // A missing list is not treated as malformed: the bundle equals one built from the path and no
    // entries.
    EXPECT_EQ(*bundle, Bundle(path("Bare.app"), {}));
}

TEST_F(BundleTests, NoBundleWhereThereIsNoFolder) {
    write("file.app", "not a folder");
    // A missing path, a regular file and an empty path all give no bundle.
    for (const std::string& missing : {path("Missing.app"), path("file.app"), std::string()}) {
        EXPECT_EQ(opener_.open(missing), std::nullopt) << missing;
    }
}

TEST_F(BundleTests, MalformedListsOpenEmptyWithAnErrorThatIsLogged) {
    // The truncated binary and unclosed XML are cut partway through; the last two are well-formed
    // lists whose root is not a dictionary, which are refused as well.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "this is not a property list"},
        {"empty", ""},
        {"truncated-binary", binaryInfo().substr(0, 40)},
        {"unclosed-xml", std::string(kXmlInfo).substr(0, 300)},
        {"array", R"(<plist version="1.0"><array><string>x</string></array></plist>)"},
        {"string", R"(<plist version="1.0"><string>Helper</string></plist>)"},
    };
    for (const auto& [name, bytes] : cases) {
        // A capture per case, so each case's log is checked alone and must hold exactly one
        // message.
        log::LogCapture capture;
        const std::string bundlePath = path(std::string(name) + ".app");
        const std::string infoPath = write(std::string(name) + ".app/Contents/Info.plist", bytes);
        const auto bundle = opener_.open(bundlePath);
        ASSERT_TRUE(bundle) << name;
        EXPECT_EQ(bundle->name(), std::nullopt) << name;
        ASSERT_TRUE(bundle->infoError()) << name;
        EXPECT_TRUE(bundle->infoError()->starts_with(infoPath + " is not a")) << *bundle->infoError();
        EXPECT_EQ(capture.messages("bundle"),
                  (std::vector<std::string>{"Unusable bundle information: " + *bundle->infoError()}))
            << name;
    }
}

// make creates the entry at the list's path, and reason is the text expected after "Cannot read
// <path>: ".
struct RefusedList {
    std::string name;
    std::function<void(const std::string& infoPath)> make;
    std::string reason;
};

// A folder named by a client of the daemon must not make it block, follow a
// link, or read without end: each such list opens as "no entries" promptly.
TEST_F(BundleTests, ListsThatAreNotSmallRegularFilesAreRefusedWithoutBlocking) {
    const std::string goodList = write("elsewhere/Info.plist", kXmlInfo);
    // A FIFO would block a plain read until a writer appears; a symbolic link is refused even when
    // it leads to a valid list; the oversized file is 1 MiB plus one byte.
    const std::vector<RefusedList> cases{
        {"directory", [](const std::string& at) { fs::create_directories(at); }, "not a regular file"},
        {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
        {"link to a device", [](const std::string& at) { fs::create_symlink("/dev/zero", at); },
         "a symbolic link, which is not followed"},
        {"link to a list", [&](const std::string& at) { fs::create_symlink(goodList, at); },
         "a symbolic link, which is not followed"},
        {"oversized", [&](const std::string& at) { std::ofstream(at) << std::string((1u << 20) + 1, ' '); },
         "unreadable or larger than 1 MiB"},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        const std::string bundlePath = path(refused.name + ".app");
        const std::string infoPath = bundlePath + "/Contents/Info.plist";
        fs::create_directories(bundlePath + "/Contents");
        refused.make(infoPath);
        log::LogCapture capture;
        // Opening runs on another thread, so a blocking read shows up as a 30-second timeout
        // instead of hanging the test.
        auto opening = std::async(std::launch::async, [&] { return opener_.open(bundlePath); });
        if (opening.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            // Release a reader stuck on the FIFO so the test can end.
            const int writer = ::open(infoPath.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            FAIL() << "opening the bundle blocked";
        }
        const auto bundle = opening.get();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->name(), std::nullopt);
        EXPECT_EQ(bundle->infoError(), "Cannot read " + infoPath + ": " + refused.reason);
        EXPECT_EQ(capture.messages("bundle"),
                  (std::vector<std::string>{"Unusable bundle information: " + bundle->infoError().value_or("")}));
    }
}

// An executable inside Contents/MacOS maps to the folder above Contents; in any other case,
// including a lone MacOS or Contents folder, it maps to the executable's own folder.
TEST_F(BundleTests, MainBundleOfAnExecutable) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/tolvane/Tolvane.app/Contents/MacOS/Tolvane", "/opt/tolvane/Tolvane.app"},
        {"/usr/lib/tolvane/tolvane-daemon", "/usr/lib/tolvane"},
        {"/opt/x/MacOS/tool", "/opt/x/MacOS"},
        {"/opt/x/Contents/tool", "/opt/x/Contents"},
    };
    for (const auto& [executable, bundle] : cases) {
        EXPECT_EQ(RealBundleOpener::mainBundlePath(executable), bundle) << executable;
    }

    // The test program sits in a plain folder of the build tree.
    const auto main = opener_.mainBundle();
    ASSERT_TRUE(main);
    // The test binary's path comes from the /proc/self/exe link, and its folder is expected as the
    // main bundle.
    EXPECT_EQ(main->bundlePath(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

// The fake opener returns nothing until it is given bundles, then it matches open() by exact path.
TEST(FakeBundleOpenerTests, ServesTheBundlesItWasGiven) {
    FakeBundleOpener opener;
    EXPECT_EQ(opener.open("/opt/Foo.app"), std::nullopt);
    EXPECT_EQ(opener.mainBundle(), std::nullopt);

    const Bundle foo("/opt/Foo.app", {{"CFBundleName", "Foo"}});
    opener.addBundle(foo);
    opener.setMainBundle(Bundle("/opt/Tolvane.app", {{"CFBundleShortVersionString", "1.9"}}));
    EXPECT_EQ(opener.open("/opt/Foo.app"), foo);
    EXPECT_EQ(opener.open("/opt/Bar.app"), std::nullopt);
    EXPECT_EQ(opener.mainBundle()->shortVersionString(), "1.9");
}

} // namespace
} // namespace pellmark
