/*
 * Builds the file-ownership index from dpkg's administrative directory and answers lookups on it.
 * The builder reads the diversions table and lists the md5sums files in name order. It reserves
 * storage from their total size, then turns each line into an entry after applying diversions and
 * resolving directory links. Entries are sorted by path and then package, and range
 * binary-searches that same order, so the two comparisons must agree. load drops the builder and
 * trims the heap before returning.
 */
#include "platform/security/DebianPackageIndex.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "platform/system/FileDescriptor.hpp"
#include "platform/system/FreeHeapRelease.hpp"

namespace pellmark {

namespace {

// Where a diverted path really lives, and which package set up the diversion.
struct Diversion {
    std::string divertedTo;
    std::string byPackage; // ":" for a local diversion, which applies to every package
};

// dpkg's diversions file: three lines per diversion (from, to, package).
std::unordered_map<std::string, Diversion> readDiversions(const std::string& adminDirectory) {
    // A missing file leaves the stream failed and the map empty. A trailing group of fewer than
    // three lines is dropped, and a path named twice keeps its last diversion.
    std::unordered_map<std::string, Diversion> diversions;
    std::ifstream file(adminDirectory + "/diversions");
    std::string from, to, by;
    while (std::getline(file, from) && std::getline(file, to) && std::getline(file, by)) {
        diversions[from] = Diversion{to, by};
    }
    return diversions;
}

// "<package>.md5sums" or "<package>:<arch>.md5sums" -> package
std::string packageFromFileName(std::string_view fileName) {
    // The suffix is removed unchecked because md5sumsFiles only returns names ending in it.
    // Example: "libc6:amd64.md5sums" gives "libc6".
    fileName.remove_suffix(std::string_view(".md5sums").size());
    return std::string(fileName.substr(0, fileName.find(':')));
}

std::vector<std::string> md5sumsFiles(const std::string& infoDirectory) {
    std::vector<std::string> names;
    struct CloseDirectory {
        void operator()(DIR* dir) const { closedir(dir); }
    };
    const std::unique_ptr<DIR, CloseDirectory> dir(opendir(infoDirectory.c_str()));
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // More than 8 characters rules out a file named just ".md5sums", which would give an empty
        // package name.
        if (name.size() > 8 && name.ends_with(".md5sums")) names.emplace_back(name);
    }
    // Name order makes the build repeatable and puts architecture-qualified files such as
    // "foo:amd64" and "foo:i386" next to each other.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class DebianPackageIndexBuilder {
public:
    explicit DebianPackageIndexBuilder(const std::string& adminDirectory)
        : adminDirectory_(adminDirectory), diversions_(readDiversions(adminDirectory)) {}

    DebianPackageIndex build() {
        const std::string infoDirectory = adminDirectory_ + "/info";
        const std::vector<std::string> files = md5sumsFiles(infoDirectory);
        reserve(infoDirectory, files);
        for (const std::string& fileName : files) {
            const std::string package = packageFromFileName(fileName);
            // A slot opens only when the name differs from the last one added, so consecutive
            // files of one package share it. The slot exists even when its file cannot be read.
            if (index_.packages_.empty() || index_.packages_.back() != package) index_.packages_.push_back(package);
            const FileDescriptor file = FileDescriptor::open(infoDirectory + "/" + fileName, O_RDONLY);
            // A file that cannot be opened, or read into buffer_ within the size limit, adds no
            // entries.
            if (file.valid() && file.readAllInto(buffer_, maximumMd5sumsSize)) {
                readMd5sums(buffer_, static_cast<std::uint32_t>(index_.packages_.size() - 1));
            }
        }
        // Path order first lets range find every owner of a path with one lower_bound; the package
        // index only orders owners of the same path.
        std::sort(index_.entries_.begin(), index_.entries_.end(),
                  [this](const DebianPackageIndex::Entry& a, const DebianPackageIndex::Entry& b) {
                      const auto pathA = index_.pathOf(a);
                      const auto pathB = index_.pathOf(b);
                      return pathA != pathB ? pathA < pathB : a.package < b.package;
                  });
        // Gives back whatever reserve overestimated.
        index_.entries_.shrink_to_fit();
        index_.paths_.shrink_to_fit();
        return std::move(index_);
    }

private:
    // 64 MiB (64 << 20 bytes) per md5sums file.
    static constexpr std::size_t maximumMd5sumsSize = 64 << 20;

    // The index holds every file of every package: size it once rather than
    // copying megabytes each time it grows.
    void reserve(const std::string& infoDirectory, const std::vector<std::string>& files) {
        // A file whose stat fails adds nothing to the estimate.
        std::size_t bytes = 0;
        for (const std::string& fileName : files) {
            struct stat st {};
            if (::stat((infoDirectory + "/" + fileName).c_str(), &st) == 0) bytes += static_cast<std::size_t>(st.st_size);
        }
        index_.paths_.reserve(bytes);
        // Assumes about one entry per 64 bytes of md5sums text: 32 hex digits, two separators and
        // a path of roughly 30 characters.
        index_.entries_.reserve(bytes / 64);
    }

    void readMd5sums(std::string_view content, std::uint32_t package) {
        while (!content.empty()) {
            // When the last line lacks a newline, find gives npos: the line is the rest of the
            // text and all of it is consumed.
            const std::size_t end = content.find('\n');
            const std::string_view line = content.substr(0, end);
            content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
            // "<32 hex digits>  <path>" (a '*' in place of the second space
            // marks binary mode in md5sum's output; accept it too).
            if (line.size() < 35 || line[32] != ' ' || (line[33] != ' ' && line[33] != '*')) continue;
            const auto md5 = digestFromHex<16>(line.substr(0, 32));
            if (!md5) continue;
            // The length check guarantees at least one path character from offset 34, so front()
            // is defined. dpkg lists paths without the leading slash, so "usr/bin/ls" becomes
            // "/usr/bin/ls".
            std::string listed(line.substr(34));
            if (listed.front() != '/') listed.insert(listed.begin(), '/');
            // Diversion comes before link resolution, so a diverted-to name is also stored under
            // its resolved directory.
            add(resolve(divert(std::move(listed), package)), package, *md5);
        }
    }

    // A file another package diverted lives under the diverted name.
    std::string divert(std::string path, std::uint32_t package) const {
        const auto found = diversions_.find(path);
        if (found == diversions_.end()) return path;
        const Diversion& diversion = found->second;
        // The package that made a diversion keeps its own file at the original name. A local
        // diversion (":"), or one made by another package, moves the file. Example: package a
        // lists /usr/bin/x and package b diverted it to /usr/bin/x.real, so a's entry is stored as
        // /usr/bin/x.real.
        if (diversion.byPackage != ":" && diversion.byPackage == index_.packages_[package]) return path;
        return diversion.divertedTo;
    }

    // The path with its directory's links resolved (merged /usr and the
    // like); the file name itself is kept, since md5sums lists only files.
    std::string resolve(const std::string& path) {
        // Paths here always start with '/', so slash is never npos. On merged /usr, "/bin/ls" has
        // directory "/bin", which resolves to "/usr/bin", giving "/usr/bin/ls"; "/ls" keeps "/"
        // and becomes "/ls".
        const std::size_t slash = path.rfind('/');
        const std::string& directory = resolveDirectory(slash == 0 ? "/" : path.substr(0, slash));
        return (directory == "/" ? std::string() : directory) + path.substr(slash);
    }

    // One lstat per directory: its parent is resolved (and remembered)
    // first, so only the last component can still be a link.
    const std::string& resolveDirectory(const std::string& directory) {
        // Cached by the unresolved name, so each directory costs one lstat however many files it
        // holds.
        if (const auto cached = resolvedDirectories_.find(directory); cached != resolvedDirectories_.end()) {
            return cached->second;
        }
        std::string resolved = directory;
        if (directory != "/") {
            const std::size_t slash = directory.rfind('/');
            const std::string& parent = resolveDirectory(slash == 0 ? "/" : directory.substr(0, slash));
            resolved = (parent == "/" ? std::string() : parent) + directory.substr(slash);
            struct stat st {};
            // Only a symbolic link is replaced by its realpath. A plain or missing directory keeps
            // the joined name, and so does a failed realpath.
            if (::lstat(resolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                if (char* real = ::realpath(resolved.c_str(), nullptr)) {
                    resolved = real;
                    ::free(real);
                }
            }
        }
        // Node-based map: the reference stays valid as the map grows.
        return resolvedDirectories_.emplace(directory, std::move(resolved)).first->second;
    }

    void add(const std::string& path, std::uint32_t package, const Md5Digest& md5) {
        // Stores the path's start offset and length in paths_ as 32-bit values, plus the package
        // slot index instead of the name.
        index_.entries_.push_back({static_cast<std::uint32_t>(index_.paths_.size()),
                                   static_cast<std::uint32_t>(path.size()), package, md5});
        index_.paths_.append(path);
    }

    std::string adminDirectory_;
    std::unordered_map<std::string, Diversion> diversions_;
    std::unordered_map<std::string, std::string> resolvedDirectories_;
    std::string buffer_; // one md5sums file at a time, its memory reused
    DebianPackageIndex index_;
};

DebianPackageIndex DebianPackageIndex::load(const std::string& adminDirectory) {
    // The builder is a temporary destroyed at the end of this statement, so its scratch is already
    // freed when the heap is trimmed.
    DebianPackageIndex index = DebianPackageIndexBuilder(adminDirectory).build();
    // The build's scratch (every md5sums file read, the tables before they
    // were sorted and trimmed) peaks at four times what the index keeps.
    releaseFreeHeapMemory();
    return index;
}

std::string_view DebianPackageIndex::pathOf(const Entry& entry) const {
    return std::string_view(paths_).substr(entry.pathOffset, entry.pathLength);
}

std::pair<std::vector<DebianPackageIndex::Entry>::const_iterator, std::vector<DebianPackageIndex::Entry>::const_iterator>
DebianPackageIndex::range(std::string_view path) const {
    // Depends on entries_ being sorted by path; the scan after lower_bound covers the entries that
    // list the same path for different packages.
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), path,
                                        [this](const Entry& entry, std::string_view p) { return pathOf(entry) < p; });
    auto last = first;
    while (last != entries_.end() && pathOf(*last) == path) ++last;
    return {first, last};
}

std::string DebianPackageIndex::signingIdentifier(const std::string& package, std::string_view path) {
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is used. Example:
    // "openssh-client" and "/usr/bin/ssh" give "org.debian.openssh-client.ssh".
    return "org.debian." + package + "." + std::string(path.substr(path.rfind('/') + 1));
}

bool DebianPackageIndex::lists(std::string_view path) const {
    const auto [first, last] = range(path);
    return first != last;
}

// Only entries whose MD5 matches count, and among them the smallest package name wins whatever the
// entry order. An unlisted path, or no matching MD5, gives nothing.
std::optional<std::string> DebianPackageIndex::packageOwning(std::string_view path, const Md5Digest& md5) const {
    const auto [first, last] = range(path);
    std::optional<std::string> owner;
    for (auto entry = first; entry != last; ++entry) {
        const std::string& package = packages_[entry->package];
        if (entry->md5 == md5 && (!owner || package < *owner)) owner = package;
    }
    return owner;
}

} // namespace pellmark
