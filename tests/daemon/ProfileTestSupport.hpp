// A profile store over a real database file, with code signatures answered
// from a table (the signature layer's fake) for programs that exist on disk
// in the test's own folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/policy/SignatureValidator.hpp"
#include "daemon/ActivityTestSupport.hpp"
#include "daemon/database/ApplicationProfileRepository.hpp"
#include "platform/bundle/FakeBundleOpener.hpp"
#include "platform/security/FakeCodeSigning.hpp"

namespace pellmark::testsupport {

// An unsigned program, and one signed by a developer, as the validator
// reports them.
inline const SignatureValidationResult unsignedResult = SignatureValidationResult::unsigned_();
inline const SignatureValidationResult validResult = SignatureValidationResult::valid(
    SignatureInfo{.signingId = "com.example.tool", .teamId = "ABCDE12345", .signerType = SignerType::developerID});

struct ProfileWorld {
    FileDatabase database;
    TemporaryDirectory programs;
    std::shared_ptr<FakeCodeSigning> signing = std::make_shared<FakeCodeSigning>();
    std::shared_ptr<FakeBundleOpener> bundles = std::make_shared<FakeBundleOpener>();
    std::shared_ptr<SignatureValidator> validator = std::make_shared<SignatureValidator>(*signing, *bundles);
    Date now = Date::fromUnix(1741600000);
    std::shared_ptr<ApplicationProfileRepository> profiles = std::make_shared<ApplicationProfileRepository>(
        database.manager, validator, bundles, [this] { return now; });

    // An executable file at the path under the test's folder; returns its
    // full path.
    std::string program(const std::string& relativePath) const {
        const std::string path = programs.file(relativePath);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        return path;
    }

    // "<name>.app" with its executable; returns the bundle's path.
    std::string bundle(const std::string& name) const {
        const std::string path = programs.file(name + ".app");
        program(name + ".app/Contents/MacOS/" + name);
        return path;
    }

    void developerSigned(const std::string& path, const std::string& identifier, const std::string& team) const {
        signing->setCode(executableOf(path), FakeCodeSigning::developerCode(executableOf(path), identifier, team));
    }
    void unsignedProgram(const std::string& path) const {
        signing->setCode(executableOf(path), FakeCodeSigning::unsignedCode(executableOf(path)));
    }

    static std::string executableOf(const std::string& path) {
        if (!path.ends_with(".app")) return path;
        const std::string name = std::filesystem::path(path).stem().string();
        return path + "/Contents/MacOS/" + name;
    }
};

} // namespace pellmark::testsupport
