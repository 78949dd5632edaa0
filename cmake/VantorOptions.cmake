# One interface target that carries the project's warnings and defines;
# every library, program and test links it.
add_library(vantor_options INTERFACE)
add_library(Vantor::options ALIAS vantor_options)

# One include root: includes name their folder ("server/FrameReader.h").
target_include_directories(vantor_options INTERFACE ${PROJECT_SOURCE_DIR})

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(vantor_options INTERFACE -Wall -Wextra -Wpedantic)
endif()

if(WIN32)
    target_compile_definitions(vantor_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                        _WIN32_WINNT=0x0601)
endif()

target_compile_definitions(vantor_options INTERFACE
    VANTOR_VERSION_TEXT="v${PROJECT_VERSION}"
    $<$<BOOL:${VANTOR_WITH_QT}>:QT_NO_FOREACH QT_DEPRECATED_WARNINGS>)

# Where the shared recordings of the simulator live (beside the clone).
set(VANTOR_FIXTURES_DIR "${CMAKE_CURRENT_SOURCE_DIR}/../shared/fixtures" CACHE PATH
    "Folder holding the simulator recordings the tests read")
