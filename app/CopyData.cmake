# Puts what the program finds beside itself into the executables' folder:
# every file of data/particles (the folder may be missing or empty; the
# default textures are also made by a build-time tool) and readme.html, with
# @KERBLOOM_VERSION@ in it replaced by the project's version.
# Usage: cmake -DDATA_DIR=<source data folder> -DBIN_DIR=<bin folder>
#              -DKERBLOOM_VERSION=<version> -P CopyData.cmake
file(MAKE_DIRECTORY ${BIN_DIR}/particles)
if(IS_DIRECTORY ${DATA_DIR}/particles)
  file(GLOB particles ${DATA_DIR}/particles/*)
  if(particles)
    file(COPY ${particles} DESTINATION ${BIN_DIR}/particles)
  endif()
endif()
configure_file(${DATA_DIR}/readme.html ${BIN_DIR}/readme.html @ONLY)
