# The short version comes from the project; the build identifier changes with every
# configure (and so with every build that should make the widgets reload).
string(TIMESTAMP BEADGRID_BUILD_STAMP "%Y%m%d%H%M%S" UTC)
execute_process(COMMAND git rev-parse --short=10 HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE BEADGRID_GIT_REV OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT BEADGRID_GIT_REV)
    set(BEADGRID_GIT_REV "nogit")
endif()
set(BEADGRID_BUILD_ID "${PROJECT_VERSION}+${BEADGRID_BUILD_STAMP}.${BEADGRID_GIT_REV}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildInfo.h.in ${CMAKE_BINARY_DIR}/generated/BuildInfo.h @ONLY)
