/*
 * Maps each error case to a fixed diagnostic name by the variant's alternative index, so the array
 * order must follow Case.
 */
#include "core/model/RuleSyncError.hpp"

namespace pellmark {

const char* RuleSyncError::what() const noexcept {
    static constexpr const char* names[] = {
        "RuleSyncError.missingChunks",
        "RuleSyncError.invalidPlistData",
        "RuleSyncError.inconsistentChunkCount",
        "RuleSyncError.chunkIndexOutOfBounds",
    };
    return names[value_.index()];
}

} // namespace pellmark
