#pragma once
// The fixed values of the THOR patch archive format, shared by its reader and its writer.

#include <cstdint>
#include <string_view>

namespace grf {

inline constexpr std::string_view kThorSignature = "ASSF (C) 2007 Ilvard DEV";
inline constexpr std::uint64_t kThorMaxFileCount = 100000;
inline constexpr std::uint16_t kThorSingleFileMode = 0x0021;
inline constexpr std::uint16_t kThorTableMode = 0x0030;
// The compressed table, and the table once inflated, are each at most this long.
inline constexpr std::uint64_t kThorMaxTableSize = 33554432;
// Both sizes of an entry are at most this long.
inline constexpr std::uint64_t kThorMaxEntrySize = 536870912;
inline constexpr std::uint8_t kThorRemovalFlag = 0x01;
// Names (entry names and the target GRF name) are stored after a one-byte length.
inline constexpr std::size_t kThorMaxNameLength = 255;

}  // namespace grf
