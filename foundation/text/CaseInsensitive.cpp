#include "foundation/text/CaseInsensitive.hpp"

#include <unicode/unorm.h>

#include <string>

#include "foundation/text/GraphemeClusters.hpp"
#include "foundation/text/Utf8.hpp"

namespace pellmark {

namespace {

// Marks an affix whose characters the caller did not count; lengthOr then counts them.
constexpr std::size_t unknownLength = static_cast<std::size_t>(-1);

bool isHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// UTF-16 for ICU's comparison, into a buffer that each thread reuses. A
// byte that is not UTF-8 becomes a unit of its own that folds to nothing
// else, so names that differ in such a byte never compare equal.
const std::u16string& utf16(std::u16string& buffer, std::string_view text) {
    buffer.clear();
    appendUtf16KeepingInvalidBytes(buffer, text);
    return buffer;
}

// Full case folding and canonical equivalence, independent of locale.
bool platformEquals(std::string_view a, std::string_view b) {
    // Two buffers, since both sides must stay alive during one compare.
    thread_local std::u16string bufferA;
    thread_local std::u16string bufferB;
    const std::u16string& wideA = utf16(bufferA, a);
    const std::u16string& wideB = utf16(bufferB, b);
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t order = unorm_compare(wideA.data(), static_cast<std::int32_t>(wideA.size()), wideB.data(),
                                             static_cast<std::int32_t>(wideB.size()),
                                             U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT, &status);
    // An ICU error counts as unequal, never as equal.
    return U_SUCCESS(status) && order == 0;
}

std::size_t lengthOr(std::size_t known, std::string_view text) {
    return known == unknownLength ? characterCount(text) : known;
}

std::optional<std::size_t> platformPrefixEnd(std::string_view text, std::string_view prefix, std::size_t characters) {
    // Example: prefix "É" is one character, so for text "ébc" the end is byte 2, and "é" is
    // compared with "É". None when `text` has fewer characters than the prefix.
    const std::optional<std::size_t> end = offsetAfterCharacters(text, lengthOr(characters, prefix));
    if (!end || !platformEquals(text.substr(0, *end), prefix)) return std::nullopt;
    return end;
}

std::optional<std::size_t> platformSuffixStart(std::string_view text, std::string_view suffix, std::size_t characters) {
    const std::optional<std::size_t> start = offsetOfLastCharacters(text, lengthOr(characters, suffix));
    if (!start || !platformEquals(text.substr(*start), suffix)) return std::nullopt;
    return start;
}

} // namespace

bool caseInsensitiveEquals(std::string_view text, std::string_view other) {
    // Equal only when both texts end at the same byte, so "ab" against "abc" is false at i = 2.
    for (std::size_t i = 0;; ++i) {
        const bool textDone = i == text.size();
        const bool otherDone = i == other.size();
        if (textDone || otherDone) return textDone && otherDone;
        // ICU compares from the start, since equal texts can differ in byte length ("é" against
        // "e" + U+0301).
        if (isHigh(text[i]) || isHigh(other[i])) return platformEquals(text, other);
        if (foldAscii(text[i]) != foldAscii(other[i])) return false;
    }
}

std::optional<std::size_t> caseInsensitivePrefixEnd(std::string_view text, std::string_view prefix,
                                                    std::size_t prefixCharacters) {
    std::size_t i = 0;
    for (; i < prefix.size(); ++i) {
        if (isHigh(prefix[i])) return platformPrefixEnd(text, prefix, prefixCharacters);
        if (i == text.size()) return std::nullopt;
        if (isHigh(text[i])) return platformPrefixEnd(text, prefix, prefixCharacters);
        if (foldAscii(text[i]) != foldAscii(prefix[i])) return std::nullopt;
    }
    // Every prefix byte matched, so the end is the prefix's length: "APP" in "application" gives
    // 3.
    return i;
}

std::optional<std::size_t> caseInsensitiveSuffixStart(std::string_view text, std::string_view suffix,
                                                      std::size_t suffixCharacters) {
    // t steps back in step with s. For ".APP" in "Foo.app", t goes from 7 to 3.
    std::size_t t = text.size();
    for (std::size_t s = suffix.size(); s > 0; --s, --t) {
        if (isHigh(suffix[s - 1])) return platformSuffixStart(text, suffix, suffixCharacters);
        if (t == 0) return std::nullopt;
        if (isHigh(text[t - 1])) return platformSuffixStart(text, suffix, suffixCharacters);
        if (foldAscii(text[t - 1]) != foldAscii(suffix[s - 1])) return std::nullopt;
    }
    // An empty suffix returns text.size().
    return t;
}

bool caseInsensitiveHasPrefix(std::string_view text, std::string_view prefix) {
    return caseInsensitivePrefixEnd(text, prefix, unknownLength).has_value();
}

bool caseInsensitiveHasSuffix(std::string_view text, std::string_view suffix) {
    return caseInsensitiveSuffixStart(text, suffix, unknownLength).has_value();
}

} // namespace pellmark
