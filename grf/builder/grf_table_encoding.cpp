#include "grf/builder/grf_table_encoding.h"

#include <algorithm>

#include "grf/common/windows_1252.h"
#include "grf/reader/grf_validation.h"

namespace grf {

GrfResult<Bytes> encode_grf_table(const std::unordered_map<std::string, GrfBuilderEntry>& entries) {
    Bytes table;
    for (const auto& [name, entry] : entries) {
        const auto encoded = encode_windows_1252(name);
        // A 0x00 inside the name would end it early and shift every field after it.
        if (!encoded || std::ranges::find(*encoded, std::uint8_t{0}) != encoded->end()) {
            return std::unexpected(GrfError::serialization("Encoding failed"));
        }
        table.insert(table.end(), encoded->begin(), encoded->end());
        table.push_back(0);
        append_u32(table, entry.compressed_size);
        append_u32(table, entry.aligned_size);
        append_u32(table, entry.real_size);
        table.push_back(entry.flags);
        // Positions were checked to fit when the entry was read or placed.
        append_u32(table, static_cast<std::uint32_t>(entry.position - kGrfHeaderSize));
    }
    return table;
}

}  // namespace grf
