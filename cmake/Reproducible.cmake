# The same commit always builds the same bytes, wherever and whenever it is
# built. Every time stamp that reaches a program or a package is the one
# moment SOURCE_DATE_EPOCH names: the environment's when it is set, or else
# the time of the commit being built.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(BRONTAVI_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND git log -1 --format=%ct
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE BRONTAVI_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE git_status ERROR_QUIET)
    if(NOT git_status EQUAL 0 OR BRONTAVI_SOURCE_DATE_EPOCH STREQUAL "")
        # A source tree without its history, such as an unpacked tarball,
        # keeps its files' times.
        file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" BRONTAVI_SOURCE_DATE_EPOCH "%s" UTC)
    endif()
    # A new commit is a new time: configure again when HEAD moves.
    execute_process(COMMAND git rev-parse --path-format=absolute --git-path logs/HEAD
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(head_log AND EXISTS "${head_log}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
endif()
if(NOT BRONTAVI_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds, not '${BRONTAVI_SOURCE_DATE_EPOCH}'")
endif()
message(STATUS "Time stamps of what is built: SOURCE_DATE_EPOCH=${BRONTAVI_SOURCE_DATE_EPOCH}")

# The tools that write a time stamp read it from their environment: the
# linker, and strip and objcopy after it, the PE header's; Qt's resource
# compiler the resources' modification times; CPack the archives' entries.
# Being on their command lines, a new time also makes Ninja link and compile
# the resources again.
set(source_date_environment "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${BRONTAVI_SOURCE_DATE_EPOCH}")
set(CMAKE_CXX_LINKER_LAUNCHER ${source_date_environment})
set(CMAKE_C_LINKER_LAUNCHER ${source_date_environment})
list(JOIN source_date_environment " " source_date_launcher)
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "${source_date_launcher}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackSourceDate.cmake")
# A zip entry's time is a local time: written in UTC, it is the same in
# every time zone.
file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}"
    CONTENT "set(ENV{SOURCE_DATE_EPOCH} \"@BRONTAVI_SOURCE_DATE_EPOCH@\")\nset(ENV{TZ} UTC0)\n" @ONLY)

# For the steps after CMake's own, such as the package's last packing.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/source-date-epoch" CONTENT "@BRONTAVI_SOURCE_DATE_EPOCH@\n" @ONLY)

# No folder of the machine that built it in any file: source and build
# paths in debug information and in __FILE__ are written relative.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

# Folders in the packages get the same permissions whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
