# Platform selection and third-party headers shared by every target.

if(WIN32)
  set(PLAYTALLY_OS win32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # One self-contained executable: no MinGW runtime DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  set(PLAYTALLY_OS linux)
endif()

add_compile_options(-Wall -Wextra -Wpedantic)

# nlohmann/json is header-only. The cross build must not see the host's /usr/include (its C
# headers clash with MinGW's), so it gets a folder that holds nothing but nlohmann/.
find_path(PLAYTALLY_NLOHMANN_ROOT nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(nlohmann_json_headers INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(_nlohmann_dir ${CMAKE_BINARY_DIR}/third_party_include)
  file(MAKE_DIRECTORY ${_nlohmann_dir})
  file(CREATE_LINK ${PLAYTALLY_NLOHMANN_ROOT}/nlohmann ${_nlohmann_dir}/nlohmann SYMBOLIC)
  target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${_nlohmann_dir})
else()
  target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${PLAYTALLY_NLOHMANN_ROOT})
endif()
