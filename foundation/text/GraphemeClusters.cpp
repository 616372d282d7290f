#include "foundation/text/GraphemeClusters.hpp"

#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "foundation/text/ReusableUText.hpp"

namespace pellmark {

namespace {

// One character iterator per thread: making one loads ICU's rules, which
// costs far more than a walk over a path.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) throw std::runtime_error("ICU character iterator unavailable");
        return made;
    }();
    return *iterator;
}

// The thread's iterator set on `text`; offsets it reports are byte offsets,
// since the UText reads UTF-8 natively.
icu::BreakIterator& iteratorOver(std::string_view text) {
    // The matchers' non-ASCII fallbacks come here once per decision.
    thread_local ReusableUText reusable;
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(reusable.open(text), status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not iterate over text");
    return iterator;
}

template <class Body>
auto withIterator(std::string_view text, Body body) {
    return body(iteratorOver(text));
}

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The offset `count` characters from the start (forwards) or from the end
// (backwards); none when the text has fewer.
std::optional<std::size_t> offsetAfterSteps(std::string_view text, std::size_t count, bool forwards) {
    if (count == 0) return forwards ? 0 : text.size();
    if (text.empty()) return std::nullopt;
    icu::BreakIterator& iterator = iteratorOver(text);
    std::int32_t offset = forwards ? iterator.first() : iterator.last();
    for (std::size_t i = 0; i < count && offset != icu::BreakIterator::DONE; ++i) {
        offset = forwards ? iterator.next() : iterator.previous();
    }
    if (offset == icu::BreakIterator::DONE) return std::nullopt;
    return static_cast<std::size_t>(offset);
}

} // namespace

bool isOneCharacterPerByte(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isAscii(text[i])) return false;
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') return false;
    }
    return true;
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    if (text.empty()) return {};
    // Most patterns and paths are ASCII, where every byte is a character of
    // its own but for CR LF; ICU's iterator costs far more than this walk.
    if (std::all_of(text.begin(), text.end(), isAscii)) {
        std::vector<std::string_view> clusters;
        clusters.reserve(text.size());
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = text.substr(at, 2) == "\r\n" ? 2 : 1;
            clusters.push_back(text.substr(at, length));
            at += length;
        }
        return clusters;
    }
    return withIterator(text, [&](icu::BreakIterator& iterator) {
        std::vector<std::string_view> clusters;
        std::int32_t start = iterator.first();
        for (std::int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
            clusters.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
            start = end;
        }
        return clusters;
    });
}

bool isGraphemeBoundary(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset >= text.size()) return true;
    // Between two ASCII characters every position is a boundary except inside
    // CR LF; that covers signing identifiers and most paths without ICU.
    if (isAscii(text[offset - 1]) && isAscii(text[offset])) {
        return !(text[offset - 1] == '\r' && text[offset] == '\n');
    }
    return withIterator(text, [&](icu::BreakIterator& iterator) {
        return static_cast<bool>(iterator.isBoundary(static_cast<std::int32_t>(offset)));
    });
}

std::size_t characterCount(std::string_view text) {
    if (isOneCharacterPerByte(text)) return text.size();
    return withIterator(text, [](icu::BreakIterator& iterator) {
        std::size_t count = 0;
        iterator.first();
        while (iterator.next() != icu::BreakIterator::DONE) ++count;
        return count;
    });
}

std::optional<std::size_t> offsetAfterCharacters(std::string_view text, std::size_t count) {
    return offsetAfterSteps(text, count, true);
}

std::optional<std::size_t> offsetOfLastCharacters(std::string_view text, std::size_t count) {
    return offsetAfterSteps(text, count, false);
}

} // namespace pellmark
