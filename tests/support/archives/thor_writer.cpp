#include "support/archives/thor_writer.h"

#include <fstream>
#include <stdexcept>

#include "grf/common/zlib_stream.h"

namespace grf::test {
namespace {

void put_u8(Bytes& out, std::uint8_t value) { out.push_back(value); }

void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

std::uint32_t u32_size(std::size_t size) { return static_cast<std::uint32_t>(size); }

Bytes stream_of(const ThorFileSpec& file) { return file.stream ? *file.stream : deflate_zlib(file.content); }

void put_name(Bytes& out, const std::string& name, std::optional<std::uint8_t> length) {
    put_u8(out, length.value_or(static_cast<std::uint8_t>(name.size())));
    put_text(out, name);
}

void put_header(Bytes& out, const ThorArchiveSpec& spec, std::uint16_t default_mode) {
    put_text(out, spec.signature);
    put_u8(out, spec.merge_flag);
    put_u32(out, spec.file_count.value_or(u32_size(spec.files.size())));
    put_u16(out, spec.mode_field.value_or(default_mode));
    put_name(out, spec.target_grf, spec.target_name_length);
}

Bytes build_single_file(const ThorArchiveSpec& spec) {
    if (spec.files.size() != 1) throw std::invalid_argument("a single-file archive holds exactly one file");
    const ThorFileSpec& file = spec.files.front();
    const Bytes stream = stream_of(file);
    Bytes out;
    put_header(out, spec, 0x0021);
    put_u8(out, spec.skipped_byte);
    put_u32(out, file.compressed_size.value_or(u32_size(stream.size())));
    put_u32(out, file.decompressed_size.value_or(u32_size(file.content.size())));
    put_name(out, file.name, file.name_length);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Bytes build_table(const ThorArchiveSpec& spec) {
    Bytes header;
    put_header(header, spec, 0x0030);
    const std::size_t table_fields_at = header.size();
    put_u32(header, 0);
    put_u32(header, 0);

    Bytes out = header;
    Bytes table;
    for (const ThorFileSpec& file : spec.files) {
        put_name(table, file.name, file.name_length);
        put_u8(table, file.flags.value_or(file.removed ? 1 : 0));
        if (file.removed) continue;
        const Bytes stream = stream_of(file);
        put_u32(table, file.offset.value_or(u32_size(out.size())));
        put_u32(table, file.compressed_size.value_or(u32_size(stream.size())));
        put_u32(table, file.decompressed_size.value_or(u32_size(file.content.size())));
        out.insert(out.end(), stream.begin(), stream.end());
    }
    table.insert(table.end(), spec.table_suffix.begin(), spec.table_suffix.end());
    const Bytes compressed = spec.compressed_table ? *spec.compressed_table : deflate_zlib(table);

    Bytes fields;
    put_u32(fields, spec.table_size.value_or(u32_size(compressed.size())));
    put_u32(fields, spec.table_offset.value_or(u32_size(out.size())));
    std::copy(fields.begin(), fields.end(), out.begin() + static_cast<std::ptrdiff_t>(table_fields_at));
    out.insert(out.end(), compressed.begin(), compressed.end());
    return out;
}

}  // namespace

ThorFileSpec thor_file(std::string name, Bytes content) {
    ThorFileSpec file;
    file.name = std::move(name);
    file.content = std::move(content);
    return file;
}

ThorFileSpec thor_removal(std::string name) {
    ThorFileSpec file;
    file.name = std::move(name);
    file.removed = true;
    return file;
}

Bytes build_thor(const ThorArchiveSpec& spec) {
    Bytes out = spec.mode == ThorWriterMode::SingleFile ? build_single_file(spec) : build_table(spec);
    if (spec.truncate_to && *spec.truncate_to < out.size()) out.resize(*spec.truncate_to);
    return out;
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!stream.flush()) throw std::runtime_error("cannot write test file " + path.string());
}

void write_thor(const std::filesystem::path& path, const ThorArchiveSpec& spec) { write_bytes(path, build_thor(spec)); }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace grf::test
