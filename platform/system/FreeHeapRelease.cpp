/*
 * Asks glibc's malloc_trim to hand free heap pages back.
 */
#include "platform/system/FreeHeapRelease.hpp"

#include <malloc.h>

namespace pellmark {

void releaseFreeHeapMemory() { ::malloc_trim(0); }

} // namespace pellmark
