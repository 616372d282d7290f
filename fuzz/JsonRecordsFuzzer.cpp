// JSON text into value trees and into the records stored as JSON where
// something other than this program could have written them: settings and
// the signature results kept with application profiles.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/coding/JsonCoding.hpp"
#include "core/policy/AppSettings.hpp"
#include "core/policy/SignatureValidationResult.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace pellmark;

namespace {

// A decoded record encodes, unless it holds a number JSON cannot (the one
// documented failure of writing), and its text is a fixed point of decoding
// and encoding again.
template <class T>
void checkRecord(const Value& tree) {
    std::optional<T> record; // records need not have a default
    try {
        record.emplace(decodeValue<T>(tree));
    } catch (const DecodingError&) {
        return;
    }
    std::string written;
    try {
        written = json::encode(*record);
    } catch (const std::invalid_argument&) {
        return;
    }
    fuzz::check(json::encode(json::decode<T>(written)) == written, "a decoded record encodes and decodes as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Value tree;
    try {
        tree = json::read(text);
    } catch (const DecodingError&) {
        return 0;
    }
    json::WriteOptions options;
    options.sortedKeys = size % 2 == 0;
    options.prettyPrinted = size % 3 == 0;
    options.escapeSlashes = size % 5 == 0;
    try {
        const std::string written = json::write(tree, options);
        fuzz::check(json::write(json::read(written), options) == written, "written JSON reads back as itself");
    } catch (const std::invalid_argument&) {
    }
    checkRecord<AppSettings>(tree);
    checkRecord<SignatureValidationResult>(tree);
    return 0;
}
