# `cpack -G DEB` in the build folder: kerbloom_<version>_<arch>.deb holding
# the install of cmake/Install.cmake under /usr. Depends are computed from
# the programs (dpkg-shlibdeps, from dpkg-dev), plus what they load at run
# time where no linker sees it: the GL libraries are opened with dlopen, EGL
# needs Mesa's vendor library and its software driver, and the overlay and
# the window need a font.
set(CPACK_PACKAGE_NAME kerbloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kerbloom developers")
set(CPACK_PACKAGE_CONTACT "The Kerbloom developers <kerbloom@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "render explosions into PNG sprite sheets")
set(CPACK_PACKAGE_DESCRIPTION
    "Kerbloom simulates an explosion as a particle system and renders its frames into one PNG sprite sheet with alpha, for games and 3-D tools. It comes as a window (kerbloom) and a command-line program (kerbloom-cli) that renders without a display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgl1 | libopengl0, libglu1-mesa, libegl-mesa0, libgl1-mesa-dri, fonts-dejavu-core | fonts-liberation2")

include(CPack)
