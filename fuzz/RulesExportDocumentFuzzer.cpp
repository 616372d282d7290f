// A rules document as a user hands it in: JSON text into the document, and
// each of its rules into a rule.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/coding/JsonCoding.hpp"
#include "core/model/RulesExportDocument.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace pellmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RulesExportDocument document;
    try {
        document = json::decode<RulesExportDocument>(text);
    } catch (const DecodingError&) {
        return 0;
    }
    for (const auto& rule : document.rules) (void)rule.toRule();
    // A document read in writes out again and reads back as the same text.
    std::string written;
    try {
        written = json::encode(document);
    } catch (const std::invalid_argument&) {
        return 0; // a date JSON cannot hold
    }
    fuzz::check(json::encode(json::decode<RulesExportDocument>(written)) == written,
                "a decoded document encodes and decodes as itself");
    return 0;
}
