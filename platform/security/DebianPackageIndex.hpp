// Which installed Debian package owns a file, and with which MD5, read once
// from dpkg's database (info/<package>.md5sums and diversions) into one
// sorted table. Paths are stored with their directories resolved, so a
// package that lists "bin/ls" on a merged-/usr system is found under
// /usr/bin/ls, the name the kernel gives the opened file.
//
// Immutable once built; DebianPackageDatabase builds a new one when dpkg's
// database changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/security/Digest.hpp"

namespace pellmark {

class DebianPackageIndex {
public:
    // `adminDirectory` is dpkg's administrative directory (/var/lib/dpkg).
    // A missing or unreadable database gives an empty index; lines that are
    // not "<md5>  <path>" are skipped.
    static DebianPackageIndex load(const std::string& adminDirectory);

    // Whether some package lists this path (links in its directories resolved).
    bool lists(std::string_view path) const;

    // The package (without architecture qualifier) that lists this path with
    // this MD5; when several do, the first by name.
    std::optional<std::string> packageOwning(std::string_view path, const Md5Digest& md5) const;

    // The signing identifier of a package's file: "org.debian." + package +
    // "." + file name, for example "org.debian.openssh-client.ssh".
    static std::string signingIdentifier(const std::string& package, std::string_view path);

    std::size_t fileCount() const { return entries_.size(); }
    std::size_t packageCount() const { return packages_.size(); }

private:
    struct Entry {
        std::uint32_t pathOffset;
        std::uint32_t pathLength;
        std::uint32_t package;
        Md5Digest md5;
    };

    std::string_view pathOf(const Entry& entry) const;
    std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator> range(
        std::string_view path) const;

    // Every path, back to back; entries point into it. Kept compact: the
    // index holds every file of every installed package.
    std::string paths_;
    std::vector<Entry> entries_;
    std::vector<std::string> packages_;

    friend class DebianPackageIndexBuilder;
};

} // namespace pellmark
