# vantor_unpack_archive(ARCHIVE MARKER WHAT): unpacks a prebuilt package from
# ../shared/toolchains into the build tree unless MARKER (a file it holds)
# is there already. Such packages are never part of the source tree.
function(vantor_unpack_archive archive marker what)
    if(EXISTS "${marker}")
        return()
    endif()
    if(NOT EXISTS "${archive}")
        message(FATAL_ERROR "${what} not found at ${archive}")
    endif()
    message(STATUS "Unpacking ${archive}")
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${CMAKE_BINARY_DIR}")
endfunction()
