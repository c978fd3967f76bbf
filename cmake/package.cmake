# The Debian package: `cpack -G DEB` in a build folder (a Release build for a real package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME batchreplace)
set(CPACK_PACKAGE_VENDOR "the batchreplace authors")
set(CPACK_PACKAGE_CONTACT "The batchreplace authors <batchreplace@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch text replacement in program sources")
set(CPACK_PACKAGE_INSTALL_DIRECTORY batchreplace)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_notes.cmake)
# Folders of the package are 755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
# The libraries the programs link (Qt, ICU, the C++ library) become the dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION
    "batchreplace finds a text in a list of files, without regard to letter case,
and replaces every occurrence, optionally whole words only and with a backup
of each changed file beside it. A file without an occurrence is not touched;
a changed file is written to a temporary file and renamed into place, so a
crash or a full disk leaves it either as it was or completely rewritten.

The package holds the desktop program batchreplace and the command-line
program batchreplace-cli, which drive the same engine.")

include(CPack)
