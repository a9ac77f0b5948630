#pragma once
// What the demo's client holds at its installed patch level and what the two pending patches
// bring: the names and bytes that the sample writers and the final check share.

#include <cstdint>
#include <string_view>

namespace tarvo::demo {

// Patch levels: the launchers' history says 1200; the host lists 1201 and 1202 beyond it.
inline constexpr std::uint64_t kInstalledIndex = 1200;
inline constexpr std::uint64_t kNewestIndex = 1202;

inline constexpr std::string_view kGrfName = "data.grf";
inline constexpr std::string_view kDataIni = "[Data]\r\n0=data.grf\r\n";
inline constexpr std::string_view kClientImage = "MZ demo kelmon client image\r\n";
inline constexpr std::string_view kHistoryNames[] = {"Autopatch Tarvo.dat", "TARVO RPG.dat"};

// Loose files: replaced, added and removed by the loose-files patch 1201. Names as a patch stores
// them (Windows separators); the client folder holds them at the same places.
inline constexpr std::string_view kItemInfoName = "System\\itemInfo.lua";
inline constexpr std::string_view kItemInfoOld = "-- item table, patch 1180\nitems = { 501, 502 }\n";
inline constexpr std::string_view kItemInfoNew = "-- item table, patch 1201\nitems = { 501, 502, 503, 504 }\n";
inline constexpr std::string_view kTownInfoName = "System\\townInfo.lua";
inline constexpr std::string_view kTownInfo = "-- towns, patch 1201\ntowns = { \"prontera\", \"izlude\" }\n";
inline constexpr std::string_view kOldNoticeName = "notice_1200.txt";
inline constexpr std::string_view kOldNotice = "Manutencao concluida (patch 1200).\r\n";

// Entries of data.grf: replaced, added and removed by the GRF-merging patch 1202; one untouched.
inline constexpr std::string_view kLoginName = "data\\texture\\login_screen.bmp";
inline constexpr std::string_view kLoginOld = "BM login screen, winter edition";
inline constexpr std::string_view kLoginNew = "BM login screen, spring edition";
inline constexpr std::string_view kBannerName = "data\\texture\\event_banner.bmp";
inline constexpr std::string_view kBanner = "BM spring event banner";
inline constexpr std::string_view kSkillName = "data\\luafiles\\skilltree_old.lub";
inline constexpr std::string_view kSkill = "-- retired skill tree\n";
inline constexpr std::string_view kSpriteName = "data\\sprite\\poring.spr";
inline constexpr std::string_view kSprite = "SP poring sprite frames";

}  // namespace tarvo::demo
