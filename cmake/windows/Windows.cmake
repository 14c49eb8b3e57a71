# The Windows build, included by the top-level CMakeLists.txt when ROVA_TARGET_WINDOWS is on: the
# system code (math/, graphics/, render/, loop/, app/) compiled unchanged against the real Windows
# headers and libraries, and the program from app/WinMain.cpp and app/rova.rc. Cross-built from Linux
# with MinGW-w64 (scripts/windows-build.sh, cmake/mingw-w64.cmake) it also builds the check of the
# shim headers against the real ones and registers the checks of the program under Wine. With MSVC
# it expects Boost.Thread from find_package (vcpkg or a Boost install).
# rova-bench is built too, from the same sources as on Linux, with its Windows platform file; the Linux
# layer (platform/), its tests and the other benchmarks are not part of it.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    message(FATAL_ERROR "ROVA_TARGET_WINDOWS builds for Windows: use cmake/mingw-w64.cmake or a Windows compiler")
endif()
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# A Unicode GUI program (the W forms of the resource macros), with the C and C++ runtimes linked in
# so that the .exe needs only system DLLs.
add_compile_definitions(UNICODE _UNICODE)
if(MINGW)
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wall> $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
                        $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<BOOL:${ROVA_WERROR}>>:-Werror>)
    add_link_options(-static -static-libgcc -static-libstdc++) # winpthreads and Boost too
elseif(MSVC)
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:/W3> $<$<COMPILE_LANGUAGE:C,CXX>:/utf-8>)
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
endif()

set(ROVA_BOOST_ROOT "" CACHE PATH "Static Boost.Thread built by scripts/windows/build-boost.sh (its DIR/install)")
if(ROVA_BOOST_ROOT)
    if(NOT EXISTS "${ROVA_BOOST_ROOT}/lib/libboost_thread.a")
        message(FATAL_ERROR "ROVA_BOOST_ROOT (${ROVA_BOOST_ROOT}) holds no libboost_thread.a; run scripts/windows-build.sh")
    endif()
    add_library(Boost::chrono STATIC IMPORTED)
    set_target_properties(Boost::chrono PROPERTIES IMPORTED_LOCATION "${ROVA_BOOST_ROOT}/lib/libboost_chrono.a")
    add_library(Boost::thread STATIC IMPORTED)
    set_target_properties(Boost::thread PROPERTIES
        IMPORTED_LOCATION "${ROVA_BOOST_ROOT}/lib/libboost_thread.a"
        INTERFACE_INCLUDE_DIRECTORIES "${ROVA_BOOST_ROOT}/include"
        # A static Boost.Thread on Win32 threads: no DLL import, no auto-linking.
        INTERFACE_COMPILE_DEFINITIONS "BOOST_THREAD_USE_LIB;BOOST_THREAD_WIN32;BOOST_ALL_NO_LIB;BOOST_USE_WINDOWS_H"
        INTERFACE_LINK_LIBRARIES Boost::chrono)
else()
    set(Boost_USE_STATIC_LIBS ON)
    set(Boost_USE_STATIC_RUNTIME ON)
    find_package(Boost 1.74 REQUIRED COMPONENTS thread)
endif()

# What app/CMakeLists.txt links and calls for the program, on Windows: rova_winmain is the C runtime's
# own wWinMain start-up of a GUI program (MinGW: -municode -mwindows; MSVC finds wWinMain itself in a
# WIN32 executable); rova_add_resources compiles the resource script into the executable, with the
# icons drawn into the build tree.
add_library(rova_winmain INTERFACE)
if(MINGW)
    target_link_options(rova_winmain INTERFACE -municode -mwindows)
endif()
function(rova_add_resources target rc)
    get_filename_component(rcDir ${rc} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    set(icons ${out}/rova.ico ${out}/small.ico)
    add_custom_command(OUTPUT ${icons}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make-icons.py ${out}
        DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-icons.py
        COMMENT "Drawing the program's icons" VERBATIM)
    file(GLOB rcInputs ${rcDir}/*.h ${rcDir}/*.manifest)
    set_source_files_properties(${rc} PROPERTIES INCLUDE_DIRECTORIES "${out};${rcDir}" OBJECT_DEPENDS "${rcInputs}")
    target_sources(${target} PRIVATE ${rc} ${icons})
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
    if(MSVC) # the manifest comes from the resource script alone
        target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
endfunction()

# The system and the program, from the same folders and lists as on Linux, on the real libraries.
add_subdirectory(math)                # rova_math
add_library(rova_system STATIC)
target_include_directories(rova_system PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rova_system PUBLIC rova_math Boost::thread d3d11 dxgi d3dcompiler user32 kernel32)
add_subdirectory(graphics)
add_subdirectory(render)
add_subdirectory(loop)
add_subdirectory(app)                 # also the program, rova.exe
add_subdirectory(harness)             # rova_harness, for rova-bench
add_subdirectory(text)                # rova_text: UTF-8 and UTF-16, for rova-bench

# rova-bench.exe needs the references' SPIR-V, compiled on the build host by our layer's HLSL front end
# (cmake/windows/host-shaders, built by scripts/windows-build.sh); without that tool it is not built.
set(ROVA_EMBED_SHADERS "" CACHE FILEPATH "rova-embed-shaders, built for the host from cmake/windows/host-shaders")
if(ROVA_EMBED_SHADERS)
    include(${CMAKE_CURRENT_LIST_DIR}/HostHeaders.cmake) # rova_host_headers
    function(rova_embed_reference_shaders target)
        set(header ${PROJECT_BINARY_DIR}/generated/RovaReferenceShaders.h)
        set(sources ${PROJECT_SOURCE_DIR}/shaders/Tutorial05.fx ${PROJECT_SOURCE_DIR}/bench/sweep/reference/Ladder.hlsl)
        add_custom_command(OUTPUT ${header}
                           COMMAND ${ROVA_EMBED_SHADERS} ${header} ${sources}
                           DEPENDS ${ROVA_EMBED_SHADERS} ${sources}
                           COMMENT "Compiling the references' shaders to SPIR-V" VERBATIM)
        target_sources(${target} PRIVATE ${header})
        target_include_directories(${target} PRIVATE ${PROJECT_BINARY_DIR}/generated)
    endfunction()
    add_subdirectory(bench/sweep)     # rova-bench.exe
else()
    message(STATUS "rova-bench.exe is not built: ROVA_EMBED_SHADERS is not set (scripts/windows-build.sh sets it)")
endif()

if(NOT (MINGW AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux"))
    return() # the shim check and the Wine checks need the Linux host
endif()

# The shim headers of the Linux build against the real ones: expectations generated from the shim
# headers with the host compiler, checked by compiling and linking one program (always optimised,
# see ShimCheck.cpp). Part of the default build, so a difference fails the build.
find_program(ROVA_HOST_CXX NAMES c++ g++ REQUIRED)
file(GLOB shimHeaders CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/platform/include/*.h")
set(expectations "${PROJECT_BINARY_DIR}/shim-check/ShimExpectations.h")
add_custom_command(OUTPUT "${expectations}"
                   COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/scripts/windows/shim-expectations.py"
                           "${PROJECT_SOURCE_DIR}/platform/include" "${expectations}" "${ROVA_HOST_CXX}"
                   DEPENDS "${PROJECT_SOURCE_DIR}/scripts/windows/shim-expectations.py" ${shimHeaders}
                   COMMENT "Reading the shim headers' declarations" VERBATIM)
add_executable(rova-shim-check "${CMAKE_CURRENT_LIST_DIR}/ShimCheck.cpp" "${expectations}")
target_include_directories(rova-shim-check PRIVATE "${PROJECT_BINARY_DIR}/shim-check")
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/ShimCheck.cpp" PROPERTIES COMPILE_OPTIONS -O2)

if(ROVA_BUILD_TESTS)
    enable_testing()
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/wine ${PROJECT_BINARY_DIR}/tests/wine)
endif()
