/*
 * Gives the counts of one access by its operation, and encodes and decodes counts under the keys
 * reads and writes.
 */
#include "core/model/ActionCounts.hpp"

namespace pellmark {

ActionCounts unit(FileOperation operation) {
    switch (operation) {
    case FileOperation::write: return ActionCounts{0, 1};
    // `any` falls through with `read`, so both give one read and no writes, as does any value
    // outside the enum.
    case FileOperation::any:
    case FileOperation::read: break;
    }
    return ActionCounts{1, 0};
}

Value Codable<ActionCounts>::encode(const ActionCounts& counts) {
    return KeyedEncoder().encode("reads", counts.reads).encode("writes", counts.writes).finish();
}

ActionCounts Codable<ActionCounts>::decode(const ValueDecoder& decoder) {
    const KeyedDecoder keyed = decoder.keyed();
    return ActionCounts{keyed.decode<std::int64_t>("reads"), keyed.decode<std::int64_t>("writes")};
}

} // namespace pellmark
