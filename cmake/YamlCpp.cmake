# yaml-cpp as the target yaml-cpp: Debian's package on Linux; for Windows the
# prebuilt static library, unpacked into the build tree on the first
# configure (never part of the source tree).
if(TARGET yaml-cpp)
    return()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(VANTOR_YAMLCPP_ARCHIVE
        "${PROJECT_SOURCE_DIR}/../shared/toolchains/yaml-cpp-0.7.0-mingw64.tar.xz"
        CACHE FILEPATH "yaml-cpp built for Windows with MinGW-w64")
    set(yamlcpp_dir "${CMAKE_BINARY_DIR}/yaml-cpp-mingw64")
    include(UnpackArchive)
    vantor_unpack_archive("${VANTOR_YAMLCPP_ARCHIVE}" "${yamlcpp_dir}/lib/libyaml-cpp.a"
                          "yaml-cpp for Windows")
    add_library(yaml-cpp STATIC IMPORTED GLOBAL)
    set_target_properties(yaml-cpp PROPERTIES
        IMPORTED_LOCATION "${yamlcpp_dir}/lib/libyaml-cpp.a"
        INTERFACE_INCLUDE_DIRECTORIES "${yamlcpp_dir}/include")
else()
    find_package(yaml-cpp 0.6 REQUIRED)
endif()
