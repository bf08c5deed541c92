# The Windows backend, cross-compiled with MinGW-w64 (toolchain: cmake/mingw-w64-x86_64.cmake):
# Win32 and WebView2 for the window, WinHTTP for the updater. libsodium, the Brotli decoder,
# libzip, libidn2 and GoogleTest are static libraries cross-built from
# Debian's sources by scripts/windows-deps; zlib is Debian's libz-mingw-w64-dev.
include(ExternalProject)
enable_language(RC)

set(KINLUME_MINGW_DEPS "" CACHE PATH "The cross-built libraries (scripts/windows-deps --print-prefix)")
if(NOT KINLUME_MINGW_DEPS)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps --print-prefix
    OUTPUT_VARIABLE deps OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(KINLUME_MINGW_DEPS ${deps} CACHE PATH "The cross-built libraries (scripts/windows-deps --print-prefix)" FORCE)
endif()
if(NOT EXISTS ${KINLUME_MINGW_DEPS}/.complete)
  message(FATAL_ERROR "${KINLUME_MINGW_DEPS} holds no complete build: run scripts/windows-deps")
endif()
set(deps ${KINLUME_MINGW_DEPS})
set(mingw_lib /usr/x86_64-w64-mingw32/lib)
# kinlume_delay_<dll>: the system DLLs outside the KnownDLLs, delay-loaded.
include(${CMAKE_CURRENT_LIST_DIR}/windows_delay_load.cmake)

# Named like the Linux build's pkg-config targets, so the shared target list needs no branch.
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)
add_library(kinlume_brotlicommon STATIC IMPORTED)
set_target_properties(kinlume_brotlicommon PROPERTIES IMPORTED_LOCATION ${deps}/lib/libbrotlicommon.a)
# The decoder only: the encoder runs in the asset generator, on the build machine.
add_library(PkgConfig::BROTLI STATIC IMPORTED)
set_target_properties(PkgConfig::BROTLI PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libbrotlidec.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_LINK_LIBRARIES kinlume_brotlicommon)
add_library(PkgConfig::LIBZIP STATIC IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC
  INTERFACE_LINK_LIBRARIES "${mingw_lib}/libz.a;advapi32;kinlume_delay_bcrypt")
# Host names to ASCII: libidn2, as on Linux, with the libunistring functions it needs inside.
add_library(kinlume_idn2 STATIC IMPORTED)
set_target_properties(kinlume_idn2 PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libidn2.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include)
set(KINLUME_IDNA_LIBS kinlume_idn2)
# Header-only, copied from Debian's packages (JSON, and the date library beside it).
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include)
set(GTest_DIR ${deps}/lib/cmake/GTest)
find_package(Threads REQUIRED)

# The updater's HTTP stack is WinHTTP (src/update/http/winhttp/).
set(KINLUME_HTTP_LIBS kinlume_platform kinlume_delay_winhttp kinlume_delay_crypt32)
file(GLOB KINLUME_HTTP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/update/http/winhttp/*.cpp)
include(${CMAKE_CURRENT_LIST_DIR}/webview2.cmake)
# The page's message transport on WebView2, a script file of the OS layer (tested as
# JavaScript by the Linux build), embedded like the bridge's scripts.
set(KINLUME_WINDOWS_SCRIPTS_CPP ${GEN_DIR}/windows_scripts.cpp)
add_custom_command(
  OUTPUT ${KINLUME_WINDOWS_SCRIPTS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${KINLUME_WINDOWS_SCRIPTS_CPP}
          -DNAMESPACE=kinlume::platform::windows::scripts
          -DINPUTS=${CMAKE_SOURCE_DIR}/src/platform/windows/webview/message_shim.js
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/windows/webview/message_shim.js ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  VERBATIM)
add_library(kinlume_windows_scripts STATIC ${KINLUME_WINDOWS_SCRIPTS_CPP})
# WinHTTP and the certificate store with the OS layer that calls them, so that they follow
# it on the executable's link line wherever it comes.
set(KINLUME_PLATFORM_LIBS PkgConfig::SODIUM kinlume_webview2 kinlume_windows_scripts
  kinlume_delay_winhttp kinlume_delay_crypt32 kinlume_delay_bcrypt ole32 shell32 user32 gdi32
  kinlume_delay_comctl32 shlwapi kinlume_delay_version)

# One self-contained executable: the C++ runtime, libgcc and winpthread linked in, so it
# needs only system DLLs. No WIN32 flag on the executables: console subsystem.
add_link_options(-static)
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)

# Linux-only tests and test helpers live in linux/ folders (tests/support/linux/,
# tests/unit/<floor>/<room>/linux/), which this build does not list: the local HTTPS test
# servers and certificates (POSIX sockets, OpenSSL), the tests of the Linux OS layer, and
# the update tests whose HTTPS servers run inside the test program. The WinHTTP client
# keeps the same rules against the native servers (tests/unit/update/http, tests/windows/http),
# and the hand-over is tested on Windows without a server (tests/unit/update/install/windows/).
# Not in the Windows build either, without being listed here: the end-to-end tests' driver
# channel (tests/support/app/test_driver.cpp, built only into the Linux kinlume-test-host)
# speaks over a Unix socket with POSIX sockets and poll; the Windows window layer is tested
# through a stand-in runtime instead (tests/windows/webview).
# Still waiting for their Windows form (remove an entry once its file builds for Windows).
set(KINLUME_OS_PENDING "")
set(KINLUME_OS_EXCLUDED ${KINLUME_OS_PENDING})
# Test cases (gtest names) of portable code that still answers the Linux way here: none.
set(KINLUME_OS_PENDING_CASES "")

# The build-time tools, built natively in a folder of their own before anything needs them.
set(KINLUME_HOST_TOOLS ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(kinlume_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/host-tools
  BINARY_DIR ${KINLUME_HOST_TOOLS}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${KINLUME_HOST_TOOLS}/kinlume_asset_gen ${KINLUME_HOST_TOOLS}/kinlume_mark_package_kind)
set(KINLUME_ASSET_GEN ${KINLUME_HOST_TOOLS}/kinlume_asset_gen)
set(KINLUME_MARK_PACKAGE_KIND ${KINLUME_HOST_TOOLS}/kinlume_mark_package_kind)

# The executable's resources: version block, icon group 32512 and the manifest, with the
# names and the version of the configuration.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/host/config/app_config.hpp identity
     REGEX "string_view k(ProductName|Version|Identifier) = ")
foreach(line IN LISTS identity)
  string(REGEX REPLACE ".*string_view k([A-Za-z]+) = \"([^\"]*)\".*" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  set(identity_${name} ${value})
endforeach()
if(NOT identity_Version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" OR NOT identity_ProductName
   OR NOT identity_Identifier MATCHES "^[a-z]+\\.[a-z0-9-]+\\.")
  message(FATAL_ERROR "no product name, version or identifier found in src/host/config/app_config.hpp")
endif()
set(KINLUME_PRODUCT ${identity_ProductName})
set(KINLUME_VERSION ${identity_Version})
string(REPLACE "." "," KINLUME_VERSION_COMMAS "${identity_Version},0")
# The publisher is the identifier's second part (com.<publisher>.<app>).
string(REGEX REPLACE "^[a-z]+\\.([a-z0-9-]+)\\..*" "\\1" KINLUME_COMPANY "${identity_Identifier}")
# A delivery build (Release or MinSizeRel, what `make windows-installer` packs) keeps its
# debug information in kinlume.exe.debug beside the executable, for reading crash reports,
# and ships without it; every other build type is a test build and says so in the version
# block (a private build), so a test executable is never mistaken for the released one.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(KINLUME_DELIVERY 1)
  add_compile_options(-g)
else()
  set(KINLUME_DELIVERY 0)
endif()
set(KINLUME_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/packaging/windows/resources)
configure_file(${KINLUME_RESOURCE_DIR}/kinlume.rc.in ${GEN_DIR}/kinlume.rc @ONLY)
add_library(kinlume_resources OBJECT ${GEN_DIR}/kinlume.rc)
set_source_files_properties(${GEN_DIR}/kinlume.rc PROPERTIES
  OBJECT_DEPENDS "${KINLUME_RESOURCE_DIR}/kinlume.manifest;${KINLUME_RESOURCE_DIR}/kinlume.ico")

macro(kinlume_os_finish)
  target_link_libraries(kinlume PRIVATE kinlume_resources)
  if(KINLUME_DELIVERY)
    # The debug sections move to kinlume.exe.debug; the executable keeps only their file's
    # name and checksum (.gnu_debuglink), which debuggers follow.
    add_custom_command(TARGET kinlume POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:kinlume> $<TARGET_FILE:kinlume>.debug
      COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:kinlume>
      COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:kinlume>.debug $<TARGET_FILE:kinlume>
      VERBATIM)
  endif()
endmacro()

# Tests run under Wine, in a prefix of this build folder (scripts/test-windows creates it
# and keeps one Wine server running for the whole run).
set(KINLUME_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run CONTENT [[#!/bin/sh
# Runs a Windows program of this build under Wine: its own prefix, no debug output, no
# Mono or Gecko installers.
WINEPREFIX=${WINEPREFIX:-@KINLUME_WINEPREFIX@} WINEDEBUG=${WINEDEBUG:--all} \
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=} exec wine "$@"
]] @ONLY)
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()
