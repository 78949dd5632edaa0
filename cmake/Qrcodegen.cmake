# The QR Code generator library as the target qrcodegen::qrcodegen: Debian's
# package on Linux; for Windows the prebuilt static library, unpacked into
# the build tree on the first configure (never part of the source tree).
if(TARGET qrcodegen::qrcodegen)
    return()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(VANTOR_QRCODEGEN_ARCHIVE
        "${PROJECT_SOURCE_DIR}/../shared/toolchains/qrcodegen-1.8.0-mingw64.tar.xz"
        CACHE FILEPATH "QR Code generator built for Windows with MinGW-w64")
    set(qrcodegen_dir "${CMAKE_BINARY_DIR}/qrcodegen-mingw64")
    include(UnpackArchive)
    vantor_unpack_archive("${VANTOR_QRCODEGEN_ARCHIVE}" "${qrcodegen_dir}/lib/libqrcodegencpp.a"
                          "QR Code generator for Windows")
    add_library(qrcodegen::qrcodegen STATIC IMPORTED GLOBAL)
    set_target_properties(qrcodegen::qrcodegen PROPERTIES
        IMPORTED_LOCATION "${qrcodegen_dir}/lib/libqrcodegencpp.a"
        INTERFACE_INCLUDE_DIRECTORIES "${qrcodegen_dir}/include/qrcodegen")
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET GLOBAL qrcodegencpp)
    add_library(qrcodegen::qrcodegen ALIAS PkgConfig::QRCODEGEN)
endif()
