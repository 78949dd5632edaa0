# libmosquitto as the target vantor::mosquitto: Debian's package on Linux;
# for Windows the prebuilt static libraries of libmosquitto and OpenSSL,
# unpacked into the build tree on the first configure (never part of the
# source tree).
if(TARGET vantor::mosquitto)
    return()
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(VANTOR_MOSQUITTO_ARCHIVE
        "${PROJECT_SOURCE_DIR}/../shared/toolchains/mosquitto-2.0.11-mingw64.tar.xz"
        CACHE FILEPATH "libmosquitto built for Windows with MinGW-w64")
    set(VANTOR_OPENSSL_ARCHIVE
        "${PROJECT_SOURCE_DIR}/../shared/toolchains/openssl-3.0-mingw64.tar.xz"
        CACHE FILEPATH "OpenSSL built for Windows with MinGW-w64")
    set(mosquitto_dir "${CMAKE_BINARY_DIR}/mosquitto-mingw64")
    set(openssl_dir "${CMAKE_BINARY_DIR}/openssl-mingw64")
    include(UnpackArchive)
    vantor_unpack_archive("${VANTOR_MOSQUITTO_ARCHIVE}" "${mosquitto_dir}/lib/libmosquitto_static.a"
                          "libmosquitto for Windows")
    vantor_unpack_archive("${VANTOR_OPENSSL_ARCHIVE}" "${openssl_dir}/lib/libssl.a"
                          "OpenSSL for Windows")
    add_library(vantor_openssl_crypto STATIC IMPORTED GLOBAL)
    set_target_properties(vantor_openssl_crypto PROPERTIES
        IMPORTED_LOCATION "${openssl_dir}/lib/libcrypto.a"
        INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32")
    add_library(vantor_openssl_ssl STATIC IMPORTED GLOBAL)
    set_target_properties(vantor_openssl_ssl PROPERTIES
        IMPORTED_LOCATION "${openssl_dir}/lib/libssl.a"
        INTERFACE_LINK_LIBRARIES vantor_openssl_crypto)
    add_library(vantor::mosquitto STATIC IMPORTED GLOBAL)
    # Without LIBMOSQUITTO_STATIC the header declares the calls as DLL imports.
    set_target_properties(vantor::mosquitto PROPERTIES
        IMPORTED_LOCATION "${mosquitto_dir}/lib/libmosquitto_static.a"
        INTERFACE_INCLUDE_DIRECTORIES "${mosquitto_dir}/include"
        INTERFACE_COMPILE_DEFINITIONS LIBMOSQUITTO_STATIC
        INTERFACE_LINK_LIBRARIES "vantor_openssl_ssl;ws2_32;crypt32")
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET GLOBAL libmosquitto)
    add_library(vantor::mosquitto ALIAS PkgConfig::MOSQUITTO)
endif()
