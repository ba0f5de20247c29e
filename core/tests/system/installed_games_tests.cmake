# Installed games: the index, the readers against literal text, temporary folders and the
# in-memory registry, and the registry seam's contract.

set(_installed_games_tests
  ${CMAKE_CURRENT_LIST_DIR}/installed_game_index_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/final_path_remote_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_names_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_values_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/steam_library_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/epic_games_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gog_games_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heroic_games_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_contract.cpp)
if(PLAYTALLY_OS STREQUAL "linux")
  list(APPEND _installed_games_tests ${CMAKE_CURRENT_LIST_DIR}/linux/launcher_homes_tests.cpp)
endif()
playtally_add_test(NAME installed_games_tests SOURCES ${_installed_games_tests} LIBS playtally_system)

if(PLAYTALLY_OS STREQUAL "win32")
  playtally_add_test(NAME installed_games_win32_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/win32/registry_win32_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/win32/installed_game_readers_win32_tests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/registry_contract.cpp
    LIBS playtally_system advapi32
    LABELS adapter)
endif()
