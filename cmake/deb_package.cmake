# The Debian package of `make package`: the release executable, its desktop entry,
# AppStream metadata and icons (the install rules), plus the documents every Debian
# package carries. Run cpack in the build folder after building `kinlume` and
# `kinlume_mark_package_kind`; nothing is rebuilt for it.

# The version is the package information's, so the package and the program that the
# updater compares against can never disagree.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/host/config/app_config.hpp KINLUME_VERSION_LINE
     REGEX "string_view kVersion = \"[0-9]+\\.[0-9]+\\.[0-9]+\"")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" KINLUME_PACKAGE_VERSION "${KINLUME_VERSION_LINE}")
if(NOT KINLUME_PACKAGE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "no version found in src/host/config/app_config.hpp")
endif()

# Debian's documents: the copyright file as is, the changelog compressed the way
# dpkg-deb and lintian expect (gzip -9, no name or time stamp, so builds are identical).
set(KINLUME_DEB_DOC ${CMAKE_BINARY_DIR}/deb-doc)
add_custom_command(
  OUTPUT ${KINLUME_DEB_DOC}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KINLUME_DEB_DOC}
  COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/linux/deb/changelog
          ${KINLUME_DEB_DOC}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/linux/deb/changelog
  VERBATIM)
add_custom_target(kinlume_deb_doc ALL DEPENDS ${KINLUME_DEB_DOC}/changelog.gz)
install(FILES packaging/linux/deb/copyright ${KINLUME_DEB_DOC}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kinlume)

# Rewrites the staged executable's package kind to `deb` (see cmake/deb_mark_kind.cmake).
add_executable(kinlume_mark_package_kind tools/mark_package_kind.cpp)
target_include_directories(kinlume_mark_package_kind PRIVATE src)
kinlume_warnings(kinlume_mark_package_kind)

# The package needs only the executable and the files beside it, never the whole tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Debian's modes whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kinlume)
set(CPACK_PACKAGE_VERSION ${KINLUME_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR marrowfen)
set(CPACK_PACKAGE_CONTACT "marrowfen <support@kinlume.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "parents' console of the Kinlume parental-control service")
# One text: CPack writes its lines as the control file's extended description.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Kinlume parent console. Sign in to the family's account on the Kinlume\n"
       "server, see the children's devices and whether they are online, review and\n"
       "add game and file rules, pair new devices and send remote commands. A demo\n"
       "mode shows the whole console on sample data. The console keeps itself up to\n"
       "date with signed updates.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kinlume.app")
# Dependencies come from the libraries the executable really links, plus the two programs
# the web view's sandbox runs the renderer with (the engine starts them; nothing links them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_KINLUME_MARK_TOOL ${CMAKE_BINARY_DIR}/kinlume_mark_package_kind)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_mark_kind.cmake)
include(CPack)
