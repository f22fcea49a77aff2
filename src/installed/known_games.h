#pragma once

// The fixed knowledge the game detection recognises games by.

#include <array>
#include <string_view>
#include <utility>

namespace kivo {

// Lower-case executable names of popular games and the display name reported for each. Several
// executables may share one display name; their processes count as one game.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 38>
    KNOWN_GAME_EXECUTABLES = {{
        {"valorant-win64-shipping.exe", "VALORANT"},
        {"league of legends.exe", "League of Legends"},
        {"cs2.exe", "Counter-Strike 2"},
        {"csgo.exe", "Counter-Strike: Global Offensive"},
        {"dota2.exe", "Dota 2"},
        {"r5apex.exe", "Apex Legends"},
        {"r5apex_dx12.exe", "Apex Legends"},
        {"fortniteclient-win64-shipping.exe", "Fortnite"},
        {"robloxplayerbeta.exe", "Roblox"},
        {"gta5.exe", "Grand Theft Auto V"},
        {"rainbowsix.exe", "Tom Clancy's Rainbow Six Siege"},
        {"rainbowsix_vulkan.exe", "Tom Clancy's Rainbow Six Siege"},
        {"rocketleague.exe", "Rocket League"},
        {"overwatch.exe", "Overwatch 2"},
        {"marvel-win64-shipping.exe", "Marvel Rivals"},
        {"eldenring.exe", "ELDEN RING"},
        {"terraria.exe", "Terraria"},
        {"stardew valley.exe", "Stardew Valley"},
        {"deadbydaylight-win64-shipping.exe", "Dead by Daylight"},
        {"peak.exe", "PEAK"},
        {"cod.exe", "Call of Duty"},
        {"genshinimpact.exe", "Genshin Impact"},
        {"fallguys_client_game.exe", "Fall Guys"},
        {"among us.exe", "Among Us"},
        {"hollow_knight.exe", "Hollow Knight"},
        {"cyberpunk2077.exe", "Cyberpunk 2077"},
        {"witcher3.exe", "The Witcher 3: Wild Hunt"},
        {"destiny2.exe", "Destiny 2"},
        {"helldivers2.exe", "HELLDIVERS 2"},
        {"phasmophobia.exe", "Phasmophobia"},
        {"lethal company.exe", "Lethal Company"},
        {"palworld-win64-shipping.exe", "Palworld"},
        {"warframe.x64.exe", "Warframe"},
        {"tslgame.exe", "PUBG: BATTLEGROUNDS"},
        {"bg3.exe", "Baldur's Gate 3"},
        {"osu!.exe", "osu!"},
        {"bf2042.exe", "Battlefield 2042"},
        {"eurotrucks2.exe", "Euro Truck Simulator 2"},
    }};

// Lower-case folder names under the game install folders that hold tools, not games.
inline constexpr std::array<std::string_view, 11> NON_GAME_NAMES = {
    "steamworks shared",
    "steamvr",
    "wallpaper_engine",
    "wallpaper engine",
    "blender",
    "aseprite",
    "obs studio",
    "proton",
    "steam controller configs",
    "source sdk base 2013 singleplayer",
    "source sdk base 2013 multiplayer",
};

}  // namespace kivo
