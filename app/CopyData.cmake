# Puts what the program finds beside itself into the executables' folder:
# every file of data/particles (the folder may be missing or empty; the
# default textures are also made by a build-time tool) and readme.html.
# Usage: cmake -DDATA_DIR=<source data folder> -DBIN_DIR=<bin folder> -P CopyData.cmake
file(MAKE_DIRECTORY ${BIN_DIR}/particles)
if(IS_DIRECTORY ${DATA_DIR}/particles)
  file(GLOB particles ${DATA_DIR}/particles/*)
  if(particles)
    file(COPY ${particles} DESTINATION ${BIN_DIR}/particles)
  endif()
endif()
file(COPY ${DATA_DIR}/readme.html DESTINATION ${BIN_DIR})
