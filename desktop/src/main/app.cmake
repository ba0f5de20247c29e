add_library(playtally_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/status_snapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray_menu.cpp
)
target_include_directories(playtally_app PUBLIC ${PROJECT_SOURCE_DIR}/desktop/src)
target_link_libraries(playtally_app PUBLIC playtally_shell_api PRIVATE nlohmann_json_headers)

if(PLAYTALLY_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/desktop/tests/app ${CMAKE_CURRENT_BINARY_DIR}/app_tests)
endif()
