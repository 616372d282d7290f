/*
 * Turns path text into one canonical form, returning an already canonical path after a single
 * scan. unlessCanonical tests the text with isCanonical and passes any other path to a lambda:
 * normalize's expands a leading tilde and resolves relative paths from the working directory,
 * normalizeLexically's does neither. Both end in canonicalForm: NULs escaped, slashes collapsed,
 * dots resolved only when present, NFC composed.
 */
#include "core/policy/PathNormalizer.hpp"

#include <unistd.h>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "core/policy/HomeDirectory.hpp"
#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/UnicodeNormalization.hpp"
#include "foundation/text/Utf8.hpp"

namespace pellmark::PathNormalizer {

namespace {

bool isDotComponent(std::string_view component) { return component == "." || component == ".."; }

// One pass over the bytes: absolute, and "/" alone or free of NUL, "//",
// "." and ".." components and a trailing "/".
bool isCanonical(std::string_view path, bool& ascii) {
    ascii = true;
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    std::size_t componentStart = 1;
    // Running to i == size checks the last component too, so "/a/" fails and "/a/b" passes.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string_view component = path.substr(componentStart, i - componentStart);
            if (component.empty() || isDotComponent(component)) return false;
            componentStart = i + 1;
            continue;
        }
        if (path[i] == '\0') return false;
        // Any byte from 0x80 up means the path still needs composing to NFC.
        if (static_cast<unsigned char>(path[i]) >= 0x80) ascii = false;
    }
    return true;
}

std::string escapeNulsAndCollapseSlashes(const std::string& path) {
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        if (c == '\0') {
            result += "%00";
        } else if (c != '/' || result.empty() || result.back() != '/') {
            result += c;
        }
    }
    return result;
}

// A trailing "/" alone does not count; canonicalForm strips it without resolving.
bool needsResolution(std::string_view path) {
    return !path.starts_with('/') || path.find("/./") != std::string_view::npos ||
           path.find("/../") != std::string_view::npos || path.ends_with("/.") || path.ends_with("/..");
}

// "." dropped, ".." removing the component before it. An absolute path
// never climbs above the root; a relative one keeps the ".." it cannot
// resolve. No trailing "/" remains.
std::string resolveDots(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            // "/a/../../b" gives "/b", the extra ".." having nothing to remove; relative "../x/.."
            // gives "..", its unresolvable ".." kept.
            if (!components.empty() && components.back() != "..") {
                components.pop_back();
            } else if (!absolute) {
                components.push_back(component);
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) result += '/';
        result += components[i];
    }
    // Only a relative path can lose every component, as "a/.." does.
    if (result.empty()) result.push_back('.');
    return result;
}

std::string workingDirectory() {
    std::vector<char> buffer(4096);
    // The buffer doubles from 4096 bytes while getcwd reports ERANGE; any other error gives the
    // root.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Steps shared by both forms once the tilde is dealt with; a relative path
// is resolved from `base` when one is given and kept relative otherwise.
std::string canonicalForm(const std::string& path, const std::optional<std::string>& base) {
    std::string collapsed = escapeNulsAndCollapseSlashes(path);
    if (!needsResolution(collapsed)) {
        // "/a/b/" becomes "/a/b"; "/" alone keeps its slash.
        if (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
        return precomposedNFC(collapsed);
    }
    // The base, absolute, goes only before a relative path, so its ".." then stops at the root.
    if (base && !collapsed.starts_with('/')) collapsed = *base + "/" + collapsed;
    return precomposedNFC(resolveDots(collapsed));
}

// The empty path, and a canonical one (composed when not ASCII), come back
// at once; the common case of an ASCII path is moved through, not copied.
template <class Normalize>
std::string unlessCanonical(std::string path, Normalize normalize) {
    // Without this, normalize would turn the empty text into the working directory through
    // canonicalForm.
    if (path.empty()) return path;
    bool ascii = true;
    if (!isCanonical(path, ascii)) return normalize(std::move(path));
    // Canonical ASCII text is already NFC, so the moved string comes back uncopied.
    if (ascii) return path;
    return precomposedNFC(path);
}

} // namespace

std::string normalize(std::string path) {
    return unlessCanonical(std::move(path), [](std::string path) {
        const std::optional<std::string>& home = currentUserHomeDirectory();
        // Only "~" and "~/..." expand, and only with a known home; "~user/x" is resolved from the
        // working directory.
        if (home && (path == "~" || path.starts_with("~/"))) path.replace(0, 1, *home);
        if (path.starts_with('/')) return canonicalForm(path, std::nullopt);
        return canonicalForm(path, workingDirectory());
    });
}

std::string normalizeLexically(std::string path) {
    return unlessCanonical(std::move(path), [](std::string path) { return canonicalForm(path, std::nullopt); });
}

std::string normalizeForCaseInsensitiveMatch(std::string path) {
    // Case mapping is defined on text only; a byte that is not UTF-8 stays
    // as it is, so no two different names fold to one.
    return mapWellFormedRuns(normalize(std::move(path)), [](std::string& out, std::string_view run) {
        std::string lowered;
        icu::StringByteSink<std::string> sink(&lowered, static_cast<std::int32_t>(run.size()));
        UErrorCode status = U_ZERO_ERROR;
        // The empty locale name selects ICU's root case mapping, whatever the process locale.
        icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(run.data(), static_cast<std::int32_t>(run.size())), sink,
                                  nullptr, status);
        // On an ICU error the run is appended unchanged.
        out.append(U_SUCCESS(status) ? std::string_view(lowered) : run);
    });
}

std::optional<std::string> commonAncestor(const std::optional<std::string>& first,
                                          const std::optional<std::string>& second) {
    if (!first || !second) return std::nullopt;
    if (*first == "*" || *second == "*") return "*";
    const auto pieces = [](std::string_view path) {
        if (hasCharacterSuffix(path, "/*")) {
            path.remove_suffix(2);
        } else if (hasCharacterSuffix(path, "*")) {
            path.remove_suffix(1);
        }
        std::vector<std::string_view> result;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = path.find('/', start);
            result.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) return result;
            start = end + 1;
        }
    };
    const std::vector<std::string_view> a = pieces(*first);
    const std::vector<std::string_view> b = pieces(*second);
    std::string joined;
    for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
        if (i > 0) joined += '/';
        joined += a[i];
    }
    if (joined.empty() || joined == "/") return "/*";
    return joined + "/*";
}

} // namespace pellmark::PathNormalizer
