#pragma once
// The object store beside the client manifest ("objetos/"): each content the manifest lists,
// stored once under its uncompressed SHA-256 as a zlib stream.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "failures/failure.h"
#include "grf/common/bytes.h"

namespace tarvo {

inline constexpr std::string_view kClientObjectsFolder = "objetos";

// "objetos/<first two hex digits>/<sha256>", relative to the folder that holds the manifest.
std::string client_object_path(std::string_view sha256);

// Stores `content`, whose SHA-256 is `sha256`, under `store_dir` unless an object of that digest
// is there already; written durably. Returns whether it wrote the object.
Result<bool> store_client_object(const std::filesystem::path& store_dir, std::string_view sha256,
                                 std::span<const std::uint8_t> content);

// Only contents within the entry limit are stored for a repair. Failure:
// "CLIENT_OBJECT_LIMIT: {sha256}".
Status check_client_object_limit(std::string_view sha256, std::uint64_t size);

// The content of the object stream in `stream_file`, proven to be exactly what the manifest names:
// it inflates to `size` bytes whose SHA-256 is `sha256`. Call it only with a size within the limit.
// Failures: "CLIENT_OBJECT_MISMATCH: {sha256}" over what is wrong with the stream (longer than any
// stream of that size, not zlib, another size, another digest), and the read's failure.
Result<grf::Bytes> prove_client_object(const std::filesystem::path& stream_file, std::string_view sha256,
                                       std::uint64_t size);

}  // namespace tarvo
