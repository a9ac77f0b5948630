// Opens the input as a THOR archive and reads every entry it accepts.

#include <cstddef>
#include <cstdint>

#include "grf/reader/thor_archive.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = grf::ThorArchive::open(grf::fuzz::write_input_file(data, size));
    if (!archive) return 0;
    for (const auto& [name, entry] : archive->entries()) {
        const auto content = archive->read_entry(name);
        // A stored stream of zero bytes reads as empty content whatever the declared size.
        const std::uint64_t expected = entry.compressed_size == 0 ? 0 : entry.decompressed_size;
        if (content && content->size() != expected) __builtin_trap();
    }
    return 0;
}
