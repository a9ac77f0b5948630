#pragma once
// What the demo's client holds at its installed patch level and what the two pending patches
// bring: the names and bytes that the sample writers and the final check share.

#include <cstdint>
#include <string_view>

namespace tarvo::demo {

// Patch levels: the launchers' history says 1200; the host lists 1201 and 1202 beyond it.
inline constexpr std::uint64_t installed_index = 1200;
inline constexpr std::uint64_t newest_index = 1202;

inline constexpr std::string_view grf_name = "data.grf";
inline constexpr std::string_view data_ini = "[Data]\r\n0=data.grf\r\n";
inline constexpr std::string_view client_image = "MZ demo kelmon client image\r\n";
inline constexpr std::string_view history_names[] = {"Autopatch Tarvo.dat", "TARVO RPG.dat"};

// Loose files: replaced, added and removed by the loose-files patch 1201. Names as a patch stores
// them (Windows separators); the client folder holds them at the same places.
inline constexpr std::string_view item_info_name = "System\\itemInfo.lua";
inline constexpr std::string_view item_info_old = "-- item table, patch 1180\nitems = { 501, 502 }\n";
inline constexpr std::string_view item_info_new = "-- item table, patch 1201\nitems = { 501, 502, 503, 504 }\n";
inline constexpr std::string_view town_info_name = "System\\townInfo.lua";
inline constexpr std::string_view town_info = "-- towns, patch 1201\ntowns = { \"prontera\", \"izlude\" }\n";
inline constexpr std::string_view old_notice_name = "notice_1200.txt";
inline constexpr std::string_view old_notice = "Manutencao concluida (patch 1200).\r\n";

// Entries of data.grf: replaced, added and removed by the GRF-merging patch 1202; one untouched.
inline constexpr std::string_view login_name = "data\\texture\\login_screen.bmp";
inline constexpr std::string_view login_old = "BM login screen, winter edition";
inline constexpr std::string_view login_new = "BM login screen, spring edition";
inline constexpr std::string_view banner_name = "data\\texture\\event_banner.bmp";
inline constexpr std::string_view banner = "BM spring event banner";
inline constexpr std::string_view skill_name = "data\\luafiles\\skilltree_old.lub";
inline constexpr std::string_view skill = "-- retired skill tree\n";
inline constexpr std::string_view sprite_name = "data\\sprite\\poring.spr";
inline constexpr std::string_view sprite = "SP poring sprite frames";

}  // namespace tarvo::demo
