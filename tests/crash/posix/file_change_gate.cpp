// The fault seam of the POSIX crash and fault test build (see platform/file_change_gate.h; the
// archive library's reads and writes go through the same file layer and pass the same gates): the
// file layer's system calls below the folder TARVO_FILE_SCOPE are numbered in one sequence with
// the plan of fault_plan.c and traced as posix/fault_scope.c says, in the words of the library
// preloaded under the unmodified program (crash_interposer.c), whose trace of the same run is the
// same but for "attributes", which that library does not see. TARVO_FILE_FAULTS acts as there:
//   crash    the program ends before the call (SIGKILL, exit code 137)
//   torn     as crash, but a write first puts half its bytes in the file
//   eio      the call fails with EIO and changes nothing
//   enospc   the call fails with ENOSPC and changes nothing
//   eacces   the call fails with EACCES and changes nothing
//   corrupt  (an opening for reading) every read through it has its first byte inverted; (a write
//            or a kernel copy call) the call goes through, but the first byte it puts in the file
//            is inverted
#include "platform/file_change_gate.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string_view>
#include <vector>

#include "crash/fault_plan.h"
#include "crash/file_change_kind.h"
#include "crash/posix/fault_scope.h"

namespace tarvo::platform::file_gate {
namespace {

// Reads the plan once, before the first call is numbered.
void read_plan_once() {
    static const bool read = [] {
        fault_plan_read();
        return true;
    }();
    (void)read;
}

std::string_view action_text(const char* action) { return action == nullptr ? std::string_view() : action; }

std::string_view number_path(const char* kind, const std::filesystem::path& path) {
    read_plan_once();
    fault_path_buffer buffer;
    return action_text(fault_scope_number_call(kind, fault_scope_of_path(AT_FDCWD, path.c_str(), &buffer)));
}

std::string_view number_file(const char* kind, NativeFile file) {
    read_plan_once();
    fault_path_buffer buffer;
    return action_text(fault_scope_number_call(kind, fault_scope_of_descriptor(file, &buffer)));
}

// The error a failing action stands for; ends the program for a crash.
std::int32_t apply(std::string_view action) {
    if (action == "crash" || action == "torn") fault_scope_end_process();
    if (action == "eio") return EIO;
    if (action == "enospc") return ENOSPC;
    if (action == "eacces") return EACCES;
    return kGoOn;
}

// Openings whose reads come back damaged, each held as its descriptor + 1 (0: a free slot);
// atomic, as the program may read one file on a second thread while it opens and closes others.
std::array<std::atomic<int>, 16> corrupted{};

bool is_corrupted(int file) {
    for (const std::atomic<int>& slot : corrupted)
        if (slot == file + 1) return true;
    return false;
}

// A kernel copy call whose bytes are to be damaged once it is made; copies run one at a time per
// thread.
thread_local bool damage_next_copy = false;

// The bytes a damaged write hands on: a copy of the caller's with the first byte inverted.
thread_local std::vector<std::byte> damaged_bytes;

}  // namespace

std::int32_t before_change(Change change, const std::filesystem::path& path) {
    return apply(number_path(test::change_kind_name(change), path));
}

std::int32_t before_change_of(NativeFile file, Change change) {
    const std::string_view action = number_file(test::change_kind_name(change), file);
    if (change == Change::copy && action == "corrupt") damage_next_copy = true;
    return apply(action);
}

std::int32_t before_write(NativeFile file, std::span<const std::byte>& bytes) {
    const std::string_view action = number_file("write", file);
    if (action == "torn" && bytes.size() >= 2) {
        if (::write(file, bytes.data(), bytes.size() / 2) < 0) {
            // The program ends as it would have without the half.
        }
    }
    if (action == "corrupt" && !bytes.empty()) {
        damaged_bytes.assign(bytes.begin(), bytes.end());
        damaged_bytes.front() ^= std::byte{0xFF};
        bytes = damaged_bytes;
    }
    return apply(action);
}

void copied_into(NativeFile file, std::size_t count) {
    if (!std::exchange(damage_next_copy, false) || count == 0) return;
    const off_t start = ::lseek(file, 0, SEEK_CUR) - static_cast<off_t>(count);
    std::byte first{};
    if (start < 0 || ::pread(file, &first, 1, start) != 1) return;
    first ^= std::byte{0xFF};
    if (::pwrite(file, &first, 1, start) != 1) {
        // The copy then stays as it was: the run shows up as one whose copy was not damaged.
    }
}

void opened_for_reading(NativeFile file) {
    struct stat info{};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (number_file("read", file) != "corrupt") return;
    for (std::atomic<int>& slot : corrupted) {
        int free_slot = 0;
        if (slot.compare_exchange_strong(free_slot, file + 1)) return;
    }
}

void after_read(NativeFile file, std::span<std::byte> bytes) {
    if (!bytes.empty() && is_corrupted(file)) bytes[0] ^= std::byte{0xFF};
}

void closing(NativeFile file) {
    for (std::atomic<int>& slot : corrupted) {
        int held = file + 1;
        slot.compare_exchange_strong(held, 0);
    }
}

}  // namespace tarvo::platform::file_gate
