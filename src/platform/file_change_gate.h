#pragma once
// Gates around every call of the file layer that changes a file, and around openings for reading,
// on both systems: a new file call of either backend gets its gate here, in one place, one gate
// for each system call (a copy on POSIX is its creation, its truncation and each kernel copy call;
// a rename there is followed by the flush of each folder it changed). Only the crash and fault
// test build of the program defines TARVO_FILE_FAULT_SEAM and links an implementation
// (tests/crash), which numbers those calls below one folder and can end the program, fail a call,
// or damage what a write or a copy puts in a file or a read returns, at a chosen number. In every
// other build, the program players get among them, each gate is an empty inline function and
// nothing of it remains in the program.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/file.h"

namespace tarvo::platform::file_gate {

enum class Change { create, write, sync, truncate, copy, rename, unlink, mkdir, rmdir, attributes };

// What a gate that lets a call through returns; any other value is the system error code (a
// Windows error code, an errno value) the call must fail with.
inline constexpr std::int32_t kGoOn = 0;

#ifdef TARVO_FILE_FAULT_SEAM

// Before a change of `path`: kGoOn, or the error the call must fail with, having changed nothing.
// Does not return when the program must end there.
std::int32_t before_change(Change change, const std::filesystem::path& path);
// As before_change, for a change made through an open file (on POSIX also the flush of a folder,
// opened for it, and a kernel copy call into `file`).
std::int32_t before_change_of(NativeFile file, Change change);
// As before_change_of for a write of `bytes`; a torn write puts their first half in the file
// before the program ends. May point `bytes` at other bytes of the same length to be written
// instead (a damaged copy of them).
std::int32_t before_write(NativeFile file, std::span<const std::byte>& bytes);
// After a copy of a whole file to `path` that before_change let through (Windows: one system call).
void copied(const std::filesystem::path& path);
// After a kernel copy call that before_change_of let through put `count` bytes into `file` at its
// position, which now stands after them (POSIX: Windows has no kernel copy between open files).
void copied_into(NativeFile file, std::size_t count);
// After `file` was opened for reading only.
void opened_for_reading(NativeFile file);
// After a read through `file` put `bytes` in the caller's buffer.
void after_read(NativeFile file, std::span<std::byte> bytes);
// Before `file` is closed.
void closing(NativeFile file);

#else

inline std::int32_t before_change(Change, const std::filesystem::path&) { return kGoOn; }
inline std::int32_t before_change_of(NativeFile, Change) { return kGoOn; }
inline std::int32_t before_write(NativeFile, std::span<const std::byte>&) { return kGoOn; }
inline void copied(const std::filesystem::path&) {}
inline void copied_into(NativeFile, std::size_t) {}
inline void opened_for_reading(NativeFile) {}
inline void after_read(NativeFile, std::span<std::byte>) {}
inline void closing(NativeFile) {}

#endif

}  // namespace tarvo::platform::file_gate
