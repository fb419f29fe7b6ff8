// The units library's version-1 layer allocates an 80-byte scratch buffer in
// every successful utInit and never frees it; utTerm leaves it in place and
// the next utInit overwrites the pointer. A run initialises the package once,
// so only a process that runs several sessions, like this test binary, loses
// memory. Tell the leak checker of sanitizer builds about it.
extern "C" const char* __lsan_default_suppressions() { return "leak:utInit\n"; }
