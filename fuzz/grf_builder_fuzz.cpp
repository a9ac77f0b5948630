// Runs builder operations on a fuzzed GRF archive. The input is a count N (first byte, taken
// modulo 16), N operation bytes, and the archive. When the archive opens and every operation and
// the finish succeed, the result must open again and hold exactly what was added.

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>

#include "grf/builder/grf_builder.h"
#include "grf/reader/grf_archive.h"
#include "memory_file.h"

namespace {

constexpr std::size_t kMaxOperations = 16;
constexpr const char* kNames[] = {"a", "A", "data\\b.txt", "\xC3\xA9.bmp", "", "\xE2\x82\xAC"};

// Each operation byte: bit 7 removes, bits 4-6 pick the content, bits 0-3 pick the name.
std::string content_for(std::uint8_t operation) {
    const std::size_t length = ((operation >> 4) & 0x07) * 700;
    std::string bytes(length, '\0');
    std::minstd_rand random(operation);
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Sources live in a memory file of their own, apart from the archive's input file.
grf::ArchiveFile source_with(const std::string& content) {
    static grf::fuzz::MemoryFile file;
    const auto& path = file.hold(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    auto source = grf::ArchiveFile::open_for_reading(path);
    if (!source) __builtin_trap();
    return std::move(*source);
}

bool builder_consistent(const grf::GrfBuilder& builder) { return builder.free_space().indexes_agree(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % kMaxOperations, size - 1);
    const std::span<const std::uint8_t> operations(data + 1, count);
    const auto& path = grf::fuzz::write_input_file(data + 1 + count, size - 1 - count);

    std::map<std::string, std::string> added;
    std::map<std::string, bool> removed;
    {
        auto builder = grf::GrfBuilder::open(path);
        if (!builder) return 0;
        for (const std::uint8_t operation : operations) {
            const std::string name = kNames[(operation & 0x0F) % std::size(kNames)];
            if (operation & 0x80) {
                if (!builder->remove_file(name)) return 0;
                added.erase(name);
                removed[name] = true;
            } else {
                const std::string content = content_for(operation);
                if (!builder->add_file(name, source_with(content))) return 0;
                added[name] = content;
                removed.erase(name);
            }
            if (!builder_consistent(*builder)) __builtin_trap();
        }
        if (!builder->finish()) return 0;
    }

    auto archive = grf::GrfArchive::open(path);
    if (!archive) __builtin_trap();
    for (const auto& [name, content] : added) {
        const auto read = archive->read_entry(name);
        if (!read || std::string(read->begin(), read->end()) != content) __builtin_trap();
    }
    for (const auto& [name, gone] : removed) {
        if (archive->get_entry(name)) __builtin_trap();
    }
    return 0;
}
