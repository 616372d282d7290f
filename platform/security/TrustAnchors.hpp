// The certificates developer signatures must chain to: every "*.pem" file of
// one directory. Because whoever can write there can make any code look
// developer-signed, the directory and each file must belong to root (or to
// the one other owner the policy allows, for development and tests) and be
// writable by nobody else; a file that fails is left out, a directory that
// fails yields no anchors at all. Files are opened without following links,
// and the checks are made on the opened descriptor, so they hold for the
// bytes that are read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/security/OpenSslHandles.hpp"
#include "platform/security/PathStamp.hpp"

namespace pellmark {

struct TrustAnchorPolicy {
    std::string directory = "/etc/tolvane/trust-anchors";
    // Root may always own the anchors; this owner may as well. Production
    // leaves it 0; development (TOLVANE_ROOT) and tests use their own uid.
    uid_t allowedOwner = 0;

    // The production location, or $TOLVANE_ROOT/etc/tolvane/trust-anchors
    // owned by the running user when TOLVANE_ROOT is set.
    static TrustAnchorPolicy fromEnvironment();
};

class TrustAnchors {
public:
    static TrustAnchors load(const TrustAnchorPolicy& policy);

    // What tells one content of the anchor directory from another.
    static PathStamp stamp(const TrustAnchorPolicy& policy);

    // Shared by every verification; OpenSSL allows concurrent use of a store.
    X509_STORE* store() const { return store_.get(); }
    std::size_t count() const { return count_; }
    // One line per file or directory that was refused, and why.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    TrustAnchors();

    openssl::Store store_;
    std::size_t count_ = 0;
    std::vector<std::string> problems_;
};

} // namespace pellmark
