// The one canonical text form of a path: tilde expanded, no repeated "/",
// no "." or ".." component, no trailing "/", Unicode NFC. The extension
// brings every executable and target path into this form before matching,
// so it is built to return an already canonical ASCII path after one pass
// over its bytes, without copying it.
#pragma once

#include <optional>
#include <string>

namespace pellmark::PathNormalizer {

// A path that is already canonical comes back as it is (composed to NFC
// when it holds non-ASCII bytes). Otherwise: "~" or a leading "~/" becomes
// the home directory of the user the process runs as, every NUL becomes
// "%00", runs of "/" collapse, and "." and ".." are resolved on the text
// alone (never above the root); a relative path is taken from the current
// working directory. A byte that is not UTF-8 is kept as it is: two names
// that differ only in such a byte stay two names.
std::string normalize(std::string path);

// The same form computed from the text alone, identical in every process:
// no tilde expansion and no working directory, so a relative path (such as
// the glob "**") stays relative, with any ".." that climbs out of it kept.
// For an absolute path it equals normalize.
std::string normalizeLexically(std::string path);

// normalize, then the locale-independent Unicode lower-case mapping.
std::string normalizeForCaseInsensitiveMatch(std::string path);

// A directory glob covering both paths: the longest run of leading "/"
// pieces they share, followed by "/*" ("/*" when they share nothing but the
// root; "*" when either is "*"; none when either is absent).
std::optional<std::string> commonAncestor(const std::optional<std::string>& first,
                                          const std::optional<std::string>& second);

} // namespace pellmark::PathNormalizer
