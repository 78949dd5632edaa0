# Unpacks the prebuilt Qt for Windows (MinGW-w64) into the build tree on the
# first configure and points find_package at it. The package is never part
# of the source tree.
set(VANTOR_QT_MINGW_ARCHIVE "${PROJECT_SOURCE_DIR}/../shared/toolchains/qt5.15.8-mingw64.tar.xz"
    CACHE FILEPATH "Qt 5 built for Windows with MinGW-w64")
set(VANTOR_QT_MINGW_DIR "${CMAKE_BINARY_DIR}/qt5-mingw64")

include(UnpackArchive)
vantor_unpack_archive("${VANTOR_QT_MINGW_ARCHIVE}" "${VANTOR_QT_MINGW_DIR}/lib/cmake/Qt5/Qt5Config.cmake"
                      "Qt for Windows")

list(APPEND CMAKE_FIND_ROOT_PATH "${VANTOR_QT_MINGW_DIR}")
list(APPEND CMAKE_PREFIX_PATH "${VANTOR_QT_MINGW_DIR}")
