#pragma once
// The names of the game's files that the tool meets, and of the tool's own files and folders.
// Each name is spelled here once; everything else refers to it.

#include <array>
#include <string_view>

#include "tarvo_build_settings.h"

namespace tarvo::product {

// The tool's version, as the build sets it.
inline constexpr std::string_view kVersion = build_settings::kVersion;

// The game's programs and the list of its data archives.
inline constexpr std::string_view kClientExecutable = "kelmon.exe";
inline constexpr std::string_view kAutopatchExecutable = "Autopatch Tarvo.exe";
inline constexpr std::string_view kRpgLauncherExecutable = "TARVO RPG.exe";
inline constexpr std::string_view kLauncherUpdaterExecutable = "Tarvo Launcher Updater.exe";
inline constexpr std::string_view kArchiveList = "DATA.INI";

// The client's and launchers' executables: no update runs while one of them does, each is held
// open during the run, and only these may be moved aside when they cannot be replaced in place.
inline constexpr std::array<std::string_view, 4> kGameExecutables = {
    kClientExecutable, kAutopatchExecutable, kRpgLauncherExecutable, kLauncherUpdaterExecutable};

// The launchers' history files, in the order in which they are always visited, and their locks.
inline constexpr std::string_view kAutopatchHistory = "Autopatch Tarvo.dat";
inline constexpr std::string_view kRpgLauncherHistory = "TARVO RPG.dat";
inline constexpr std::array<std::string_view, 2> kHistoryFileNames = {kAutopatchHistory, kRpgLauncherHistory};
inline constexpr std::string_view kAutopatchLock = "Autopatch Tarvo.lock";
inline constexpr std::string_view kRpgLauncherLock = "TARVO RPG.lock";

// The tool itself and its working folder in the game folder.
inline constexpr std::string_view kToolExecutable = "Daradav Tarvo.exe";
inline constexpr std::string_view kRepairFolder = ".tarvo-repair";
inline constexpr std::string_view kRepairLock = "repair.lock";
inline constexpr std::string_view kActiveJournal = "active.json";
inline constexpr std::string_view kLogsFolder = "logs";
inline constexpr std::string_view kDownloadsFolder = "downloads";
inline constexpr std::string_view kPatchListFile = "plist.txt";
// The log's folder in the temporary folder when the game folder cannot take it.
inline constexpr std::string_view kTemporaryRepairFolder = "TarvoRepair";

}  // namespace tarvo::product
