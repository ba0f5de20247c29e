# Installed games: the index, its readers and the name lists.
target_sources(playtally_system PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/program_names.cpp)
