# SPDX-License-Identifier: GPL-3.0-or-later
# Writes OUTPUT: the build identifier VERSION+<UTC time>.<git revision>.
string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
execute_process(COMMAND git rev-parse --short=10 HEAD
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT revision)
    set(revision "nogit")
endif()
file(WRITE ${OUTPUT} "#pragma once\n\nnamespace buildinfo {\n"
    "inline constexpr const char *buildVersion = \"${VERSION}+${stamp}.${revision}\";\n"
    "} // namespace buildinfo\n")
