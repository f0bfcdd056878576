# SPDX-License-Identifier: GPL-3.0-or-later
# BuildInfo.h holds what is fixed for a configured tree (short version, resource folders), so a
# configure with nothing changed rewrites nothing and rebuilds nothing.
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildInfo.h.in ${CMAKE_BINARY_DIR}/generated/BuildInfo.h @ONLY)

# beadgrid_build_stamp(target DEPENDS targets...) gives target a generated BuildStamp.h with the
# build identifier, renewed whenever one of the targets was rebuilt: a build that changed the
# programs makes the widgets reload, a build with nothing to do keeps the identifier.
function(beadgrid_build_stamp target)
    cmake_parse_arguments(S "" "" "DEPENDS" ${ARGN})
    set(stamp ${CMAKE_BINARY_DIR}/generated/BuildStamp.h)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${stamp} -DVERSION=${PROJECT_VERSION}
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
        DEPENDS ${S_DEPENDS} ${CMAKE_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
        COMMENT "Renewing the build identifier"
        VERBATIM)
    target_sources(${target} PRIVATE ${stamp})
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()
