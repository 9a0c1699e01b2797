// Linked into every executable of the sanitizer build (QELT_SANITIZE=ON).
//
// The sanitizer runtime of GCC 12 tells where a run-time loaded library's
// thread-local block begins and ends from the block's address: a block that
// starts 16 bytes into a page is taken to carry the header older C libraries
// put there, and the two words before it are read as its start and size.
// glibc 2.36 puts no header there, so when the allocator happens to place a
// block at that offset, the leak check at exit scans a range made of whatever
// those words held and its tracer dies ("Tracer caught signal 11", then
// "LeakSanitizer has encountered a fatal error") after the program has ended
// cleanly. Without that interception the leak check still scans every
// thread's stack and static thread-locals (all of the engine's, which is
// linked statically); only the thread-local blocks of libraries loaded at run
// time (the GL driver's) are left out.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
