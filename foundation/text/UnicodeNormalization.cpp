#include "foundation/text/UnicodeNormalization.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <stdexcept>

#include "foundation/text/Utf8.hpp"

namespace pellmark {

namespace {

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) throw std::runtime_error("ICU NFC normaliser unavailable");
    return *normalizer;
}

// Well-formed text only: what ICU does with ill-formed bytes is its own
// choice, and may be to replace them.
void appendComposed(std::string& out, std::string_view text) {
    const icu::Normalizer2& normalizer = nfc();
    const icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // Most paths are already composed; checking first spares the copy.
    if (normalizer.isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
        out.append(text);
        return;
    }
    status = U_ZERO_ERROR;
    std::string composed;
    icu::StringByteSink<std::string> sink(&composed, static_cast<std::int32_t>(text.size()));
    normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
    out.append(U_SUCCESS(status) ? std::string_view(composed) : text);
}

} // namespace

std::string precomposedNFC(std::string_view bytes) {
    // ASCII text is composed already; most patterns and paths are ASCII.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(bytes);
    }
    return mapWellFormedRuns(bytes, appendComposed);
}

} // namespace pellmark
