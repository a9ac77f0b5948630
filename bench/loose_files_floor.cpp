/*
 * Replaces game files one at a time with bare system calls, repeating the disk traffic and hashing
 * of a transaction. Each new file passes from payload to stage to the game folder, while the old
 * one is backed up before it is replaced. The two log records bracket the commit: the first is on
 * disk before the game file changes, the second only after the published file has been hashed.
 * Helpers report a failed call and return false, which ends the whole run at that file.
 */
#include "loose_files_floor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sha256.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

bool report(const char* call, const fs::path& path) {
    std::fprintf(stderr, "floor: %s %s: %s\n", call, path.c_str(), std::strerror(errno));
    return false;
}

// Replaces the contents of `bytes` but keeps its capacity, so a vector reused across files seldom
// allocates again.
bool read_whole(const fs::path& path, std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return report("open", path);
    bytes.clear();
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
    ::close(fd);
    // The loop ends on 0 at end of file and on -1 for an error, so only 0 counts as success.
    return count == 0 || report("read", path);
}

// `flags` decides what happens to an existing file: O_EXCL refuses it, O_TRUNC overwrites it.
bool write_flushed(const fs::path& path, const std::vector<char>& bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0) return report("open", path);
    // A short write counts as failure and is not continued.
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok || report("write", path);
}

// Flushing a file does not cover its name in the folder; a rename is durable only once the folder
// itself is flushed.
bool flush_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return report("open", folder);
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok || report("fsync", folder);
}

// Through a temporary file in the target's folder: written, flushed, renamed, folder flushed.
bool publish(const fs::path& target, const std::vector<char>& bytes) {
    // Staying in the target's folder keeps the rename within one file system, where it replaces
    // the target in a single step.
    const fs::path temp = target.parent_path() / (".tmp-" + target.filename().string());
    if (!write_flushed(temp, bytes, O_EXCL)) return false;
    if (::rename(temp.c_str(), target.c_str()) != 0) return report("rename", temp);
    return flush_folder(target.parent_path());
}

// Leaves the file's content in `bytes`, which callers may go on to use. The digest itself is
// dropped, since only the cost of computing it matters here.
bool hash(const fs::path& path, std::vector<char>& bytes) {
    if (!read_whole(path, bytes)) return false;
    tarvo::platform::Sha256 digest;
    digest.update(std::string_view(bytes.data(), bytes.size()));
    (void)digest.finish();
    return true;
}

struct Log {
    int fd;
    bool append(const std::string& record) const {
        return ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) && ::fsync(fd) == 0;
    }
};

bool apply_one(const fs::path& game_file, const fs::path& new_file, const fs::path& work, std::size_t number,
               const Log& log, std::vector<char>& content, std::vector<char>& scratch) {
    const std::string name = std::to_string(number);
    const fs::path payload = work / "payload" / name, stage = work / "stage" / name, backup = work / "backup" / name;
    if (!read_whole(new_file, content) || !publish(payload, content)) return false;
    if (!read_whole(payload, scratch) || !publish(stage, scratch)) return false;
    // The backup is written from the bytes that hashing the game file just left in `scratch`,
    // which saves a second read.
    if (!hash(game_file, scratch) || !write_flushed(backup, scratch, O_TRUNC)) return false;
    if (!hash(backup, scratch) || !hash(stage, scratch)) return false;
    if (!log.append("{\"event\":\"backup_ready\",\"file\":\"" + game_file.filename().string() + "\"}\n"))
        return report("log", game_file);
    if (!hash(game_file, scratch) || !hash(stage, scratch)) return false;
    if (!read_whole(stage, content) || !publish(game_file, content) || !hash(game_file, scratch)) return false;
    if (!log.append("{\"event\":\"file_committed\",\"file\":\"" + game_file.filename().string() + "\"}\n"))
        return report("log", game_file);
    return true;
}

}  // namespace

bool run_loose_files_floor(const fs::path& game_files, const fs::path& new_files, const fs::path& work) {
    for (const char* folder : {"payload", "stage", "backup"}) fs::create_directory(work / folder);
    const fs::path log_path = work / "floor.jsonl";
    const Log log{::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
    if (log.fd < 0) return report("open", log_path);
    std::vector<char> content, scratch;
    std::size_t number = 0;
    bool ok = true;
    for (const fs::directory_entry& entry : fs::directory_iterator(new_files)) {
        // The running number names the working copies: the third file uses payload/2, stage/2 and
        // backup/2.
        ok = apply_one(game_files / entry.path().filename(), entry.path(), work, number++, log, content, scratch);
        if (!ok) break;
    }
    ::close(log.fd);
    return ok;
}

}  // namespace bench
