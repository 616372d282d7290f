// How a program on disk is signed: in detail (validate), or only its signer
// class (classifySignerType). Every fact comes from the signature layer and
// the bundle layer; nothing is kept between calls, so each answer is about
// the file as it is now.
//
// On Linux the classes are: an unmodified file of an installed Debian
// package is appleSystem; a program whose developer signature verifies
// under the trust anchors is developerID, with the verified leaf
// certificate's OU as its team; anything else has no signer of its own.
#pragma once

#include <optional>
#include <string>

#include "core/policy/SignatureValidationResult.hpp"
#include "core/policy/SignerType.hpp"
#include "platform/bundle/BundleOpener.hpp"
#include "platform/security/CodeSigning.hpp"

namespace pellmark {

class SignatureValidator {
public:
    SignatureValidator(CodeSigning& signing, const BundleOpener& bundles) : signing_(signing), bundles_(bundles) {}

    // Takes the path of an executable or of a ".app" bundle, used as given.
    // Every problem is a result value. It reads and hashes the file, so
    // callers on a serial context (a strand, the main thread) run it on a
    // worker pool. Safe from any number of threads.
    SignatureValidationResult validate(const std::string& path) const;

    // The signer class of the code at the path; nothing when there is no
    // code to look at. Code that is neither a platform binary nor verified
    // developer code is adHoc here, whatever the reason (unsigned, or a
    // signature that no longer verifies). Safe from any number of threads.
    std::optional<SignerType> classifySignerType(const std::string& path) const;

private:
    // The executable a path stands for: for a path ending in ".app" (in any
    // case) the bundle's "CFBundleExecutable" inside "Contents/MacOS/", or
    // the bundle's name without ".app" when it names none; any other path
    // stands for itself.
    std::string executablePath(const std::string& path) const;

    CodeSigning& signing_;
    const BundleOpener& bundles_;
};

} // namespace pellmark
