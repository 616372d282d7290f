/*
 * Helpers that drain OpenSSL's per-thread error queue into text and wrap bytes in a memory BIO.
 */
#include "platform/security/OpenSslHandles.hpp"

#include <openssl/err.h>

namespace pellmark::openssl {

std::string takeErrors(const std::string& fallback) {
    std::string text;
    unsigned long code;
    while ((code = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        // Each newer error goes in front, so a queue holding A then B reads "B; A".
        text = text.empty() ? std::string(buffer) : std::string(buffer) + "; " + text;
    }
    return text.empty() ? fallback : text;
}

Bio memoryReader(const std::string& bytes) {
    return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

} // namespace pellmark::openssl
