// AddressSanitizer settings of every fuzz target, read by its runtime at start-up.
//
// Freed memory is held back (quarantined) so that a use after free is caught. The default of
// 256 MiB makes every allocation land on fresh pages once the quarantine fills, and the page faults
// then cost more than the code under test: zlib's compressor alone takes about 270 KiB per stream.
// 32 MiB still holds back far more than one input allocates, so a use after free within an input
// is caught as before.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }
