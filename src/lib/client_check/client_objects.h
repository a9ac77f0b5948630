#pragma once
// The object store beside the client manifest ("objetos/"): each content the manifest lists,
// stored once under its uncompressed SHA-256 as a zlib stream.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "failures/failure.h"

namespace tarvo {

inline constexpr std::string_view kClientObjectsFolder = "objetos";

// "objetos/<first two hex digits>/<sha256>", relative to the folder that holds the manifest.
std::string client_object_path(std::string_view sha256);

// Stores `content`, whose SHA-256 is `sha256`, under `store_dir` unless an object of that digest
// is there already; written durably. Returns whether it wrote the object.
Result<bool> store_client_object(const std::filesystem::path& store_dir, std::string_view sha256,
                                 std::span<const std::uint8_t> content);

}  // namespace tarvo
