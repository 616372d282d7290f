// The statement a developer signature signs: which identifier the signer
// gives the code, and the SHA-256 of the exact bytes it gives it to. The
// statement travels inside the signed data of `<binary>.sig`, so neither
// part can be chosen by anyone but the holder of a trusted signing key.
//
//     tolvane-code-signature 1
//     identifier <identifier>
//     sha256 <64 lower-case hexadecimal digits>
//
// Each line ends with a line feed; nothing else may appear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/security/Digest.hpp"

namespace pellmark {

struct SignatureStatement {
    std::string identifier;
    Sha256Digest binaryHash{};

    std::string text() const;

    // Nothing unless the text is exactly the form above with a valid identifier.
    static std::optional<SignatureStatement> parse(std::string_view text);

    // 1 to 255 bytes of printable ASCII without space, '"' or '\', so an
    // identifier can be quoted in a requirement unchanged.
    static bool isValidIdentifier(std::string_view identifier);

    bool operator==(const SignatureStatement&) const = default;
};

} // namespace pellmark
