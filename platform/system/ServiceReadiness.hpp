// Tells the service manager that a service is ready to be used (systemd's
// Type=notify). Outside systemd there is no one to tell, and nothing
// happens.
#pragma once

namespace pellmark {

void announceServiceReady();
// Before an orderly stop, so systemd does not take the stop for a crash.
void announceServiceStopping();

} // namespace pellmark
