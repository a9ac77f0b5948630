# Third-party libraries, all from Debian's packages (see scripts/install-deps).

set(ZLIB_USE_STATIC_LIBS ${WIN32})
find_package(ZLIB REQUIRED)

# nlohmann/json is header only. The cross compiler must not search the host's /usr/include,
# so its headers are copied into the build tree and offered from there on both platforms.
find_path(TARVO_NLOHMANN_JSON_DIR nlohmann/json.hpp
          PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
file(COPY ${TARVO_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third_party/include)
add_library(tarvo_json INTERFACE)
target_include_directories(tarvo_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/include)

if(NOT WIN32)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
  find_package(Threads REQUIRED)
endif()
