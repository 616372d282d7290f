// Hands the heap's free pages back to the kernel. The allocator keeps what
// a program frees for its next allocations, and the extension tells it to
// keep a lot (rule pushes arrive as large buffers, faster when their pages
// stay mapped). After a one-off burst, such as a rule push or a package
// index build whose scratch is several times what it keeps, that memory
// would otherwise stay resident for the life of the process.
#pragma once

namespace pellmark {

// Every arena's free pages, those between allocations too, not only the
// top of the heap. Takes a few milliseconds with tens of megabytes free.
void releaseFreeHeapMemory();

} // namespace pellmark
