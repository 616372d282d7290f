// The texts of the kernel client's failures, which are logged and reported
// as the start failure.
#include <gtest/gtest.h>

#include "extension/ESClientError.hpp"

namespace pellmark {
namespace {

// Each creation result maps to one fixed text, with unnamed values such as 7, 9 and the largest
// 32-bit value falling back to the UNKNOWN form with their number.
TEST(ESClientErrorTest, DescribesEveryClientCreationResult) {
    const struct {
        std::uint32_t result;
        const char* description;
    } cases[] = {
        {0, "ES_NEW_CLIENT_RESULT_SUCCESS (0)"},
        {1, "ES_NEW_CLIENT_RESULT_ERR_INVALID_ARGUMENT (1): Invalid arguments were passed to es_new_client."},
        {2, "ES_NEW_CLIENT_RESULT_ERR_INTERNAL (2): Endpoint Security subsystem returned an internal error."},
        {3, "ES_NEW_CLIENT_RESULT_ERR_NOT_ENTITLED (3): Missing Endpoint Security entitlement "
            "(com.apple.developer.endpoint-security.client) or invalid code signature."},
        {4, "ES_NEW_CLIENT_RESULT_ERR_NOT_PERMITTED (4): Full Disk Access is required. Grant access in System "
            "Settings > Privacy & Security > Full Disk Access, then return to Tolvane so it can retry "
            "automatically."},
        {5, "ES_NEW_CLIENT_RESULT_ERR_NOT_PRIVILEGED (5): Endpoint Security client must run as root."},
        {6, "ES_NEW_CLIENT_RESULT_ERR_TOO_MANY_CLIENTS (6): System-wide Endpoint Security client limit reached. "
            "Close other ES clients and retry."},
        {7, "ES_NEW_CLIENT_RESULT_UNKNOWN (7)"},
        {9, "ES_NEW_CLIENT_RESULT_UNKNOWN (9)"},
        {4294967295u, "ES_NEW_CLIENT_RESULT_UNKNOWN (4294967295)"},
    };
    for (const auto& c : cases) {
        // Names the failing result in the output, since all cases run inside one test.
        SCOPED_TRACE(c.result);
        EXPECT_EQ(describeNewClientResult(c.result), c.description);
        const ESClientError error = ESClientError::clientCreationFailed(c.result);
        // The error's message is the shared prefix followed by the same description the free
        // function gives.
        EXPECT_EQ(error.what(), std::string("ES client creation failed: ") + c.description);
        EXPECT_EQ(error.kind(), ESClientError::Kind::clientCreationFailed);
        // The widening cast keeps 4294967295 as that positive value in the 64-bit code rather than
        // letting it turn negative.
        EXPECT_EQ(error.code(), static_cast<std::int64_t>(c.result));
    }
}

// The remaining factories: the code carries the given value, a negative kern_return included, and
// is 0 for the two failures that take no value.
TEST(ESClientErrorTest, EveryOtherFailureCarriesItsValueAndText) {
    using Kind = ESClientError::Kind;
    const struct {
        ESClientError error;
        Kind kind;
        std::int64_t code;
        const char* path;
        const char* text;
    } cases[] = {
        {ESClientError::auditTokenFailed(-5), Kind::auditTokenFailed, -5, "", "Failed to get audit token: kern_return -5"},
        {ESClientError::muteProcessFailed(1), Kind::muteProcessFailed, 1, "", "Failed to mute process: 1"},
        {ESClientError::mutePathFailed("/usr/libexec/lsd", 1), Kind::mutePathFailed, 1, "/usr/libexec/lsd",
         "Failed to mute path '/usr/libexec/lsd': 1"},
        {ESClientError::subscribeFailed(1), Kind::subscribeFailed, 1, "", "Failed to subscribe to events: 1"},
        {ESClientError::clientNotInitialized(), Kind::clientNotInitialized, 0, "", "ES client not initialized"},
        {ESClientError::noEventsToSubscribe(), Kind::noEventsToSubscribe, 0, "", "No events provided to subscribe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing through std::string checks the text rather than the address of what() returns.
        EXPECT_EQ(c.error.what(), std::string(c.text));
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.code(), c.code);
        // Only the path-muting failure carries a path; every other case must give an empty one.
        EXPECT_EQ(c.error.path(), c.path);
    }
}

} // namespace
} // namespace pellmark
