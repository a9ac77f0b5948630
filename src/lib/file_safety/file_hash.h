#pragma once
// SHA-256 of a file's content.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "failures/failure.h"
#include "platform/file.h"
#include "platform/sha256.h"

namespace tarvo {

// The size of the one buffer a file is hashed through.
inline constexpr std::size_t kHashBufferSize = 131072;

// 64 lower-case hexadecimal digits. The file is opened sharing read, write and delete, so a file
// that another program has open for writing is still read. Failures: "HASH_OPEN: {path}" with
// the system error beneath; a read error is the plain system error.
Result<std::string> sha256_file(const std::filesystem::path& path);

// Opens a file as sha256_file does, failing as it does, for sha256_open_file to hash later.
Result<platform::File> open_for_hashing(const std::filesystem::path& path);

// The SHA-256 of the whole content of an open file, read through it from its start; a read or
// seek error is the plain system error.
Result<std::string> sha256_open_file(platform::File& file);

// Feeds `digest` the content of an open file from its start, up to `limit` bytes, and returns how
// many it read: fewer only where the file ends first. The file is left positioned after them; a
// read or seek error is the plain system error.
Result<std::uint64_t> hash_file_start(platform::File& file, std::uint64_t limit, platform::Sha256& digest);

// From this size on, a file hashed in progress is read on a thread of its own: below it, a file is
// hashed in less time than it takes to start a thread for it.
inline constexpr std::uint64_t kHashBesideMinimum = 8 << 20;

// A file's SHA-256 taken while the caller goes on with its next step (a copy or a flush of the
// file, the hash of another one), so that a large file is read on a second core instead of after
// that step. Only the reading and hashing run beside, and only for a file large enough to be worth
// a thread; a smaller one is read when the digest is asked for. Destroying it waits for that thread.
class Sha256InProgress {
public:
    // Waits for the hashing and closes the file if it was opened for it: what sha256_open_file would
    // have said.
    Result<std::string> finish() &&;

private:
    friend Result<Sha256InProgress> start_sha256_file(const std::filesystem::path& path);
    friend Sha256InProgress start_sha256_open_file(platform::File& file);

    // The file opened for the hashing, when the caller did not hold it. Declared before the hashing
    // that reads through it, so that it is closed after the hashing has ended.
    std::unique_ptr<platform::File> opened_;
    std::future<Result<std::string>> digest_;
};

// Opens a file as sha256_file does, failing as it does, and starts hashing it; a failure of the
// hashing is returned by finish. The file is opened at once, on the caller's thread, so that a run
// still opens its files in the order of its steps.
Result<Sha256InProgress> start_sha256_file(const std::filesystem::path& path);

// Starts hashing a file the caller holds open, from its start, as sha256_open_file does. Until
// finish the caller may only flush the file: its position belongs to the hashing.
Sha256InProgress start_sha256_open_file(platform::File& file);

// Fails unless a file just written, read back through its own handle (start_sha256_open_file),
// has the SHA-256 `expected` (the digest of what was handed to the writes): the disk must hold
// exactly those bytes. The mismatch is the message link "conteudo relido difere do gravado", which
// the caller wraps in the code of its own write.
Status prove_written(Sha256InProgress read_back, std::string_view expected);

}  // namespace tarvo
