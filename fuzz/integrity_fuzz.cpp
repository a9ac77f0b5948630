// Verifies an archive whose integrity list is the input, beside a few delivered entries.

#include <cstddef>
#include <cstdint>

#include "archive_checks/integrity_list.h"
#include "memory_file.h"
#include "support/archives/thor_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    grf::test::ThorArchiveSpec description;
    description.streams = grf::test::ThorStreams::stored;
    // Only the integrity list's content is fuzzed. The entries beside it are fixed: two with text,
    // an empty one whose name is not valid UTF-8, and a removal.
    description.files = {
        grf::test::thor_file("a.txt", grf::test::bytes_of("alpha")),
        grf::test::thor_file("data\\b.txt", grf::test::bytes_of("bravo bravo")),
        grf::test::thor_file("caf\xE9", grf::Bytes{}),
        grf::test::thor_removal("gone.txt"),
        grf::test::thor_file(tarvo::kIntegrityListName, grf::Bytes(data, data + size)),
    };
    const grf::Bytes archive_bytes = grf::test::build_thor(description);
    auto archive = grf::ThorArchive::open(grf::fuzz::write_input_file(archive_bytes.data(), archive_bytes.size()));
    // The input is just one entry's content, so the archive must open whatever the bytes are. The
    // verdict on the list is then discarded.
    if (!archive) __builtin_trap();
    (void)tarvo::verify_integrity_list(*archive);
    return 0;
}
