/*
 * Sends READY=1 and STOPPING=1 through sd_notify, ignoring its result.
 */
#include "platform/system/ServiceReadiness.hpp"

#include <systemd/sd-daemon.h>

namespace pellmark {

void announceServiceReady() { ::sd_notify(0, "READY=1"); }

void announceServiceStopping() { ::sd_notify(0, "STOPPING=1"); }

} // namespace pellmark
