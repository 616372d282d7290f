// The records that arrive as binary property lists: a rule push (an array
// of Rule, whose patterns the extension then compiles) and an activity
// batch (an array of ActivityEvent).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/coding/BinaryPlist.hpp"
#include "core/model/ActivityEvent.hpp"
#include "core/model/Rule.hpp"
#include "core/policy/GlobMatcher.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace pellmark;

namespace {

// A decoded record encodes, and its encoding decodes to a record that
// encodes to the same bytes.
template <class T>
void checkRoundTrip(const T& records) {
    const Bytes written = bplist::encode(records);
    const Bytes rewritten = bplist::encode(bplist::decode<T>(written));
    fuzz::check(rewritten == written, "a decoded record encodes and decodes as itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value tree;
    try {
        tree = bplist::read({data, size});
    } catch (const DecodingError&) {
        return 0;
    }
    try {
        const auto rules = decodeValue<std::vector<Rule>>(tree);
        checkRoundTrip(rules);
        for (const auto& rule : rules) {
            (void)GlobMatcher::compilePathPattern(rule.processPattern);
            (void)GlobMatcher::compilePathPattern(rule.targetPattern);
        }
    } catch (const DecodingError&) {
    }
    try {
        const auto events = decodeValue<std::vector<ActivityEvent>>(tree);
        checkRoundTrip(events);
        for (const auto& event : events) (void)event.withNormalizedPaths();
    } catch (const DecodingError&) {
    }
    return 0;
}
