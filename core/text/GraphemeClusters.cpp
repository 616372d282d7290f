#include "core/text/GraphemeClusters.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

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

// Runs `body` with the iterator set on `text`; offsets it reports are byte
// offsets, since the UText reads UTF-8 natively.
template <class Body>
auto withIterator(std::string_view text, Body body) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU could not open UTF-8 text");
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(utext, status);
    auto result = body(iterator);
    utext_close(utext);
    return result;
}

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

} // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    if (text.empty()) return {};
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

} // namespace pellmark
