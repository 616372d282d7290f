/*
 * Hands out the layer's one logger, looked up once on first use.
 */
#include "platform/es/ESLog.hpp"

namespace pellmark {

const log::Logger& esLogger() {
    static const log::Logger& instance = log::logger("endpoint-security");
    return instance;
}

} // namespace pellmark
