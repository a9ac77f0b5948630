#pragma once
// Gates around the archive file's reads and writes. Only a crash and fault test build of a program
// that uses this library defines GRF_FILE_FAULT_SEAM and links an implementation, which can end
// the program before a write, fail it, or damage what it writes or what a read returns. In every other build each
// gate is an empty inline function and nothing of it remains.
#include <windows.h>

#include <cstdint>
#include <span>

namespace grf::file_gate {

#ifdef GRF_FILE_FAULT_SEAM

// Before a write of `bytes`: ERROR_SUCCESS to go on, or the error the write must fail with,
// having written nothing. Does not return when the program must end there. May point `bytes` at
// other bytes of the same length to be written instead (a damaged copy of them).
DWORD before_write(HANDLE file, std::span<const std::uint8_t>& bytes);
// After `file` was opened for reading only.
void opened_for_reading(HANDLE file);
// After a read through `file` put `bytes` in the caller's buffer.
void after_read(HANDLE file, std::span<std::uint8_t> bytes);
// Before `file` is closed.
void closing(HANDLE file);

#else

inline DWORD before_write(HANDLE, std::span<const std::uint8_t>&) { return ERROR_SUCCESS; }
inline void opened_for_reading(HANDLE) {}
inline void after_read(HANDLE, std::span<std::uint8_t>) {}
inline void closing(HANDLE) {}

#endif

}  // namespace grf::file_gate
