# Installed games: the index, its readers, the registry seam and the name lists. The reading
# logic is portable and tested on both builds; only the wiring to this machine differs.
target_sources(playtally_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/program_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installed_game_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/final_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/final_path_remote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${PLAYTALLY_OS}/final_path_${PLAYTALLY_OS}.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/steam_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/epic_games.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gog_games.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heroic_games.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${PLAYTALLY_OS}/installed_game_readers_${PLAYTALLY_OS}.cpp)
target_link_libraries(playtally_system PRIVATE nlohmann_json_headers)

if(PLAYTALLY_OS STREQUAL "win32")
  target_sources(playtally_system PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win32/registry_win32.cpp)
  target_link_libraries(playtally_system PRIVATE advapi32)
else()
  target_sources(playtally_system PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/installed_games_in_home.cpp)
endif()
