// Opens the input as a GRF archive and reads every entry it accepts.

#include <cstddef>
#include <cstdint>

#include "grf/reader/grf_archive.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto archive = grf::GrfArchive::open(grf::fuzz::write_input_file(data, size));
    if (!archive) return 0;
    if (archive->entries().size() != archive->file_count()) __builtin_trap();
    for (const grf::GrfEntry& entry : archive->entries()) {
        const auto content = archive->read_entry(entry.name);
        if (content && content->size() != entry.real_size) __builtin_trap();
    }
    return 0;
}
