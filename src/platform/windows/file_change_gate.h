#pragma once
// Gates around every call of the file layer that changes a file, and around openings for reading.
// Only the crash and fault test build of the program defines TARVO_FILE_FAULT_SEAM and links an
// implementation (tests/crash/windows), which numbers those calls below one folder and can end
// the program, fail a call, or damage what a write puts in a file or a read returns, at a chosen
// number. In every other build,
// the program players get among them, each gate is an empty inline function and nothing of it
// remains in the program.
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <span>

namespace tarvo::platform::file_gate {

enum class Change { create, write, sync, copy, rename, unlink, mkdir, rmdir, attributes };

#ifdef TARVO_FILE_FAULT_SEAM

// Before a change of `path`: ERROR_SUCCESS to go on, or the error the call must fail with, having
// changed nothing. Does not return when the program must end there.
DWORD before_change(Change change, const std::filesystem::path& path);
// As before_change, for a change made through an open file.
DWORD before_change_of(HANDLE file, Change change);
// As before_change_of for a write of `bytes`; a torn write puts their first half in the file
// before the program ends. May point `bytes` at other bytes of the same length to be written
// instead (a damaged copy of them).
DWORD before_write(HANDLE file, std::span<const std::byte>& bytes);
// After a copy to `path` that before_change let through.
void copied(const std::filesystem::path& path);
// After `file` was opened for reading only.
void opened_for_reading(HANDLE file);
// After a read through `file` put `bytes` in the caller's buffer.
void after_read(HANDLE file, std::span<std::byte> bytes);
// Before `file` is closed.
void closing(HANDLE file);

#else

inline DWORD before_change(Change, const std::filesystem::path&) { return ERROR_SUCCESS; }
inline DWORD before_change_of(HANDLE, Change) { return ERROR_SUCCESS; }
inline DWORD before_write(HANDLE, std::span<const std::byte>&) { return ERROR_SUCCESS; }
inline void copied(const std::filesystem::path&) {}
inline void opened_for_reading(HANDLE) {}
inline void after_read(HANDLE, std::span<std::byte>) {}
inline void closing(HANDLE) {}

#endif

}  // namespace tarvo::platform::file_gate
