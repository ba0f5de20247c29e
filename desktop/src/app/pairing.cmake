# Pairing in the app: the device token and the store that keeps it across restarts, and the
# worker that runs one pairing.
add_library(playtally_pairing_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/device_token_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/named_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pairing_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pairing_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/${PLAYTALLY_OS}/thread_name_${PLAYTALLY_OS}.cpp)
target_include_directories(playtally_pairing_app PUBLIC ${PROJECT_SOURCE_DIR}/desktop/src)
target_link_libraries(playtally_pairing_app PUBLIC playtally_locking playtally_pairing)

if(PLAYTALLY_OS STREQUAL "win32")
  target_sources(playtally_pairing_app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/win32/credential_store_win32.cpp)
  target_link_libraries(playtally_pairing_app PRIVATE advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PLAYTALLY_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_sources(playtally_pairing_app PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/linux/credential_store_libsecret.cpp)
  target_link_libraries(playtally_pairing_app PRIVATE PkgConfig::PLAYTALLY_LIBSECRET)
endif()

if(PLAYTALLY_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/desktop/tests/pairing
    ${CMAKE_CURRENT_BINARY_DIR}/pairing_tests)
endif()
