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

struct Diversion {
    std::string divertedTo;
    std::string byPackage; // ":" for a local diversion, which applies to every package
};

// dpkg's diversions file: three lines per diversion (from, to, package).
std::unordered_map<std::string, Diversion> readDiversions(const std::string& adminDirectory) {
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
        if (name.size() > 8 && name.ends_with(".md5sums")) names.emplace_back(name);
    }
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
            if (index_.packages_.empty() || index_.packages_.back() != package) index_.packages_.push_back(package);
            const FileDescriptor file = FileDescriptor::open(infoDirectory + "/" + fileName, O_RDONLY);
            if (file.valid() && file.readAllInto(buffer_, maximumMd5sumsSize)) {
                readMd5sums(buffer_, static_cast<std::uint32_t>(index_.packages_.size() - 1));
            }
        }
        numberDirectories();
        sortEntries();
        return std::move(index_);
    }

private:
    static constexpr std::size_t maximumMd5sumsSize = 64 << 20;

    // The index holds every file of every package: size it once rather than
    // copying megabytes each time it grows.
    void reserve(const std::string& infoDirectory, const std::vector<std::string>& files) {
        std::size_t bytes = 0;
        for (const std::string& fileName : files) {
            struct stat st {};
            if (::stat((infoDirectory + "/" + fileName).c_str(), &st) == 0) bytes += static_cast<std::size_t>(st.st_size);
        }
        names_.reserve(bytes / 3);
        entries_.reserve(bytes / 64);
    }

    void readMd5sums(std::string_view content, std::uint32_t package) {
        while (!content.empty()) {
            const std::size_t end = content.find('\n');
            const std::string_view line = content.substr(0, end);
            content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
            // "<32 hex digits>  <path>" (a '*' in place of the second space
            // marks binary mode in md5sum's output; accept it too).
            if (line.size() < 35 || line[32] != ' ' || (line[33] != ' ' && line[33] != '*')) continue;
            const auto md5 = digestFromHex<16>(line.substr(0, 32));
            if (!md5) continue;
            std::string listed(line.substr(34));
            if (listed.front() != '/') listed.insert(listed.begin(), '/');
            add(divert(std::move(listed), package), package, *md5);
        }
    }

    // A file another package diverted lives under the diverted name.
    std::string divert(std::string path, std::uint32_t package) const {
        const auto found = diversions_.find(path);
        if (found == diversions_.end()) return path;
        const Diversion& diversion = found->second;
        if (diversion.byPackage != ":" && diversion.byPackage == index_.packages_[package]) return path;
        return diversion.divertedTo;
    }

    // One lstat per directory: its parent is resolved (and remembered)
    // first, so only the last component can still be a link.
    const std::string& resolveDirectory(const std::string& directory) {
        if (const auto cached = resolvedDirectories_.find(directory); cached != resolvedDirectories_.end()) {
            return cached->second;
        }
        std::string resolved = directory;
        if (directory != "/") {
            const std::size_t slash = directory.rfind('/');
            const std::string& parent = resolveDirectory(slash == 0 ? "/" : directory.substr(0, slash));
            resolved = (parent == "/" ? std::string() : parent) + directory.substr(slash);
            struct stat st {};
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

    // The path with its directory's links resolved (merged /usr and the
    // like); the file name itself is kept, since md5sums lists only files.
    void add(const std::string& path, std::uint32_t package, const Md5Digest& md5) {
        const std::size_t slash = path.rfind('/');
        const std::string& resolved = resolveDirectory(slash == 0 ? "/" : path.substr(0, slash));
        const auto [directory, added] = directoryNumbers_.try_emplace(resolved == "/" ? std::string() : resolved,
                                                                       static_cast<std::uint32_t>(directoryNumbers_.size()));
        const std::string_view name = std::string_view(path).substr(slash + 1);
        entries_.push_back({directory->second, static_cast<std::uint32_t>(names_.size()),
                            static_cast<std::uint32_t>(name.size()), package, md5});
        names_.append(name);
    }

    // Directories numbered in the order of their text, so that entries
    // sorted by number are sorted as their whole paths would be.
    void numberDirectories() {
        std::vector<std::pair<std::string_view, std::uint32_t>> sorted(directoryNumbers_.begin(),
                                                                       directoryNumbers_.end());
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint32_t> numberOf(sorted.size());
        index_.directoryStarts_.reserve(sorted.size() + 1);
        for (std::uint32_t number = 0; number < sorted.size(); ++number) {
            numberOf[sorted[number].second] = number;
            index_.directoryStarts_.push_back(static_cast<std::uint32_t>(index_.directories_.size()));
            index_.directories_.append(sorted[number].first);
        }
        index_.directoryStarts_.push_back(static_cast<std::uint32_t>(index_.directories_.size()));
        for (ListedFile& entry : entries_) entry.directory = numberOf[entry.directory];
    }

    void sortEntries() {
        std::sort(entries_.begin(), entries_.end(), [this](const ListedFile& a, const ListedFile& b) {
            if (a.directory != b.directory) return a.directory < b.directory;
            const std::string_view nameA = nameOf(a);
            const std::string_view nameB = nameOf(b);
            return nameA != nameB ? nameA < nameB : a.package < b.package;
        });
        index_.entries_.reserve(entries_.size());
        index_.names_.reserve(names_.size());
        for (const ListedFile& entry : entries_) {
            index_.entries_.push_back(
                {entry.directory, static_cast<std::uint32_t>(index_.names_.size()), entry.package, entry.md5});
            index_.names_.append(nameOf(entry));
        }
    }

    // An entry while the index is built: its directory numbered in the
    // order first met, its name anywhere in names_.
    struct ListedFile {
        std::uint32_t directory;
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        std::uint32_t package;
        Md5Digest md5;
    };

    std::string_view nameOf(const ListedFile& entry) const {
        return std::string_view(names_).substr(entry.nameOffset, entry.nameLength);
    }

    std::string adminDirectory_;
    std::unordered_map<std::string, Diversion> diversions_;
    std::unordered_map<std::string, std::string> resolvedDirectories_;
    std::unordered_map<std::string, std::uint32_t> directoryNumbers_;
    std::vector<ListedFile> entries_;
    std::string names_;
    std::string buffer_; // one md5sums file at a time, its memory reused
    DebianPackageIndex index_;
};

DebianPackageIndex DebianPackageIndex::load(const std::string& adminDirectory) {
    DebianPackageIndex index = DebianPackageIndexBuilder(adminDirectory).build();
    // The build's scratch (every md5sums file read, the tables before they
    // were sorted and trimmed) peaks at four times what the index keeps.
    releaseFreeHeapMemory();
    return index;
}

std::string_view DebianPackageIndex::directoryOf(std::uint32_t directory) const {
    const std::uint32_t start = directoryStarts_[directory];
    return std::string_view(directories_).substr(start, directoryStarts_[directory + 1] - start);
}

std::string_view DebianPackageIndex::nameOf(const Entry& entry) const {
    const std::size_t position = static_cast<std::size_t>(&entry - entries_.data());
    const std::size_t end = position + 1 < entries_.size() ? entries_[position + 1].nameOffset : names_.size();
    return std::string_view(names_).substr(entry.nameOffset, end - entry.nameOffset);
}

std::pair<DebianPackageIndex::EntryIterator, DebianPackageIndex::EntryIterator> DebianPackageIndex::range(
    std::string_view path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || directoryStarts_.empty()) return {entries_.end(), entries_.end()};
    const std::string_view directoryText = path.substr(0, slash);
    const std::string_view name = path.substr(slash + 1);
    const std::uint32_t directoryCount = static_cast<std::uint32_t>(directoryStarts_.size() - 1);
    std::uint32_t low = 0, high = directoryCount;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (directoryOf(middle) < directoryText) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == directoryCount || directoryOf(low) != directoryText) return {entries_.end(), entries_.end()};
    const std::uint32_t directory = low;
    const auto before = [&](const Entry& entry) {
        return entry.directory != directory ? entry.directory < directory : nameOf(entry) < name;
    };
    const auto first = std::partition_point(entries_.begin(), entries_.end(), before);
    auto last = first;
    while (last != entries_.end() && last->directory == directory && nameOf(*last) == name) ++last;
    return {first, last};
}

std::string DebianPackageIndex::signingIdentifier(const std::string& package, std::string_view path) {
    return "org.debian." + package + "." + std::string(path.substr(path.rfind('/') + 1));
}

bool DebianPackageIndex::lists(std::string_view path) const {
    const auto [first, last] = range(path);
    return first != last;
}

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
