#pragma once
// The ids of the tray icon and of its menu's clickable items: the menu builder gives them, the
// shell reports a click by them and the tray actions answer them.

#include <string_view>

namespace playtally {

inline constexpr std::string_view kTrayIcon = "main";

inline constexpr std::string_view kTrayOpen = "open";
inline constexpr std::string_view kTrayResume = "resume";
inline constexpr std::string_view kTrayPauseHour = "pause_hour";
inline constexpr std::string_view kTrayPauseIndefinite = "pause_indefinite";
inline constexpr std::string_view kTrayStartAtLogin = "start_at_login";
inline constexpr std::string_view kTrayDontCountAway = "dont_count_away";
inline constexpr std::string_view kTrayQuit = "quit";

} // namespace playtally
