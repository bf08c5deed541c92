# The Linux backend: GTK 3 + WebKitGTK for the window, libcurl for the updater, and the
# libraries of the portable core, all found through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Host names to ASCII (libidn2), and the Unicode properties under it (libunistring, which
# has no pkg-config file; its headers are in the system's folder).
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
find_library(KINLUME_UNISTRING unistring REQUIRED)
set(KINLUME_IDNA_LIBS PkgConfig::IDN2 ${KINLUME_UNISTRING})
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)

set(KINLUME_HTTP_LIBS PkgConfig::CURL)
set(KINLUME_HTTP_SOURCES src/update/http/curl/curl_transport.cpp)
set(KINLUME_PLATFORM_LIBS PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::SODIUM)
# Linux-only by nature: nothing of the tree is left out of this build.
set(KINLUME_OS_EXCLUDED "")
set(KINLUME_OS_PENDING "")
set(KINLUME_OS_PENDING_CASES "")

# The asset generator runs on the build machine, which is the target here.
add_executable(kinlume_asset_gen tools/asset_gen.cpp)
target_link_libraries(kinlume_asset_gen PRIVATE PkgConfig::BROTLI)
kinlume_warnings(kinlume_asset_gen)
set(KINLUME_ASSET_GEN kinlume_asset_gen)

# Install rules and the Debian package of the executable.
macro(kinlume_os_finish)
  include(GNUInstallDirs)
  install(TARGETS kinlume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Desktop integration: launcher entry, AppStream metadata and the icon in the hicolor theme.
  install(FILES packaging/linux/com.marrowfen.parent.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/linux/com.marrowfen.parent.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY packaging/linux/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  include(cmake/deb_package.cmake)
endmacro()
