// The built-in protection packs, the same in every program: "apple-system"
// (baseline read access to system files every process needs), "ssh" and
// "netrc". Built once, on first use, and read-only afterwards.
#pragma once

#include <string_view>
#include <vector>

#include "core/policy/ProtectionPackDescriptor.hpp"

namespace pellmark::ProtectionPackCatalog {

const std::vector<ProtectionPackDescriptor>& all();

// The packs of all() that are recommended, in the same order.
const std::vector<ProtectionPackDescriptor>& recommended();

// The pack of all() with exactly this identifier (case-sensitive), or null.
const ProtectionPackDescriptor* descriptor(std::string_view id);

} // namespace pellmark::ProtectionPackCatalog
