// tolvane-sign: writes <program>.sig, the developer signature that gives a
// program its signing identifier and binds it to the program's exact bytes.
//
//     tolvane-sign --key KEY.pem --certificate CERT.pem [--chain CA.pem]...
//                  --identifier IDENTIFIER PROGRAM...
#include <cstdio>
#include <string>
#include <vector>

#include "platform/security/CodeSigner.hpp"

namespace {

// Prints the message and the usage line to standard error and returns status 2, which keeps bad
// arguments apart from signing failures (status 1).
int usage(const char* message) {
    std::fprintf(stderr,
                 "tolvane-sign: %s\n"
                 "usage: tolvane-sign --key KEY.pem --certificate CERT.pem [--chain CA.pem]... "
                 "--identifier IDENTIFIER PROGRAM...\n",
                 message);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string key, certificate, identifier;
    std::vector<std::string> chain, programs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given as the last argument has no value, so it falls through to the "--"
        // branch and is reported as missing its value; for example, "tolvane-sign PROG --key"
        // exits with status 2.
        const bool hasValue = i + 1 < argc;
        if (argument == "--key" && hasValue) {
            key = argv[++i];
        } else if (argument == "--certificate" && hasValue) {
            certificate = argv[++i];
        } else if (argument == "--chain" && hasValue) {
            // --chain may be repeated, and each value is appended in the order given.
            chain.emplace_back(argv[++i]);
        } else if (argument == "--identifier" && hasValue) {
            identifier = argv[++i];
        } else if (argument.starts_with("--")) {
            return usage(("unknown option or missing value: " + argument).c_str());
        } else {
            // Any argument that does not start with "--" is a program path, so programs and
            // options may be mixed in any order.
            programs.push_back(argument);
        }
    }
    if (key.empty() || certificate.empty() || identifier.empty() || programs.empty()) {
        return usage("--key, --certificate, --identifier and at least one program are required");
    }
    try {
        // One signer serves every program, and a CodeSignerError ends the loop at once, so
        // programs after the failing one are not signed.
        const pellmark::CodeSigner signer(key, certificate, chain);
        for (const std::string& program : programs) signer.sign(program, identifier);
    } catch (const pellmark::CodeSignerError& error) {
        std::fprintf(stderr, "tolvane-sign: %s\n", error.what());
        return 1;
    }
    return 0;
}
