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
    // A path is kept as its directory's number and its file name: the
    // index holds every file of every installed package (over a hundred
    // thousand), and they share about a tenth as many directories.
    // Entries are sorted by directory number, then file name, then package;
    // directories are numbered in the order of their text, so that order
    // is that of the whole paths' texts.
    struct Entry {
        std::uint32_t directory;
        // Into names_; a name ends where the next entry's begins.
        std::uint32_t nameOffset;
        std::uint32_t package;
        Md5Digest md5;
    };
    using EntryIterator = std::vector<Entry>::const_iterator;

    std::string_view directoryOf(std::uint32_t directory) const;
    std::string_view nameOf(const Entry& entry) const;
    std::pair<EntryIterator, EntryIterator> range(std::string_view path) const;

    // Every directory (its text before the file name's "/", so "" for the
    // root), back to back in order; directoryStarts_ has one more element
    // than there are directories, the end of the last.
    std::string directories_;
    std::vector<std::uint32_t> directoryStarts_;
    // Every entry's file name, back to back in entry order.
    std::string names_;
    std::vector<Entry> entries_;
    std::vector<std::string> packages_;

    friend class DebianPackageIndexBuilder;
};

} // namespace pellmark
