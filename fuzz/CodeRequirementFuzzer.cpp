// Code-requirement texts, as rules and peer checks carry them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/security/CodeRequirement.hpp"
#include "platform/security/CodeRequirementError.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace pellmark;

// Each input must either compile to a requirement with at least one clause or throw
// CodeRequirementError. Its offset may equal the text's length, meaning just past the end, and any
// other exception reaches libFuzzer as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const CodeRequirement requirement = CodeRequirement::compile(text);
        fuzz::check(!requirement.clauses().empty(), "a compiled requirement has a clause");
    } catch (const CodeRequirementError& error) {
        fuzz::check(error.offset() <= size, "the error's offset lies within the text");
    }
    return 0;
}
