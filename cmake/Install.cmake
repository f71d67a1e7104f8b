# What `cmake --install` puts where (GNUInstallDirs): the two programs, their
# data in share/kerbloom, the readme, and what desktops read: the desktop
# entry, the icon, the AppStream metadata and the manual page.
#
# The install is relocatable: the programs find share/kerbloom from their own
# folder through the relative path below, so a prefix can be moved as a whole.
include(GNUInstallDirs)

set(KERBLOOM_APP_ID io.github.kerbloom.Kerbloom)

file(RELATIVE_PATH KB_DATAROOT_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATAROOTDIR})
set_source_files_properties(platform/UserFolders.cpp DIRECTORY platform
  PROPERTIES COMPILE_DEFINITIONS "KERBLOOM_DATAROOT_FROM_BIN=\"${KB_DATAROOT_FROM_BIN}\"")

set(KB_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/kerbloom)

if(TARGET kerbloom)
  install(TARGETS kerbloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS kerbloom-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The default particle textures are made by the build; data/particles may
# add more. The presets, once there are any, go beside them.
install(FILES ${CMAKE_BINARY_DIR}/bin/particles/particle_default.dds
              ${CMAKE_BINARY_DIR}/bin/particles/spark_default.dds
        DESTINATION ${KB_SHARE_DIR}/particles)
if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/data/particles)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/particles/ DESTINATION ${KB_SHARE_DIR}/particles)
endif()
if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/data/presets)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/presets/ DESTINATION ${KB_SHARE_DIR}/presets)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/data/readme.html DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kerbloom)

if(TARGET kerbloom)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${KERBLOOM_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${KERBLOOM_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  foreach(size 48 128 256)
    install(FILES ${CMAKE_BINARY_DIR}/icons/${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${KERBLOOM_APP_ID}.png)
  endforeach()
endif()

configure_file(${CMAKE_SOURCE_DIR}/data/kerbloom-cli.1.in ${CMAKE_BINARY_DIR}/man/kerbloom-cli.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/man/kerbloom-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
