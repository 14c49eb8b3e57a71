# The Windows build, included by the top-level CMakeLists.txt when ROVA_TARGET_WINDOWS is on: the
# system code (math/, graphics/, render/, loop/, app/) compiled unchanged with MinGW-w64 against its
# own Windows headers and import libraries, the program from app/WinMain.cpp and app/rova.rc, the
# check of the shim headers against the real ones, and the checks of the program under Wine.
# The Linux layer (platform/), its tests and the benchmarks are not part of it.
# scripts/windows-build.sh configures it; Boost.Thread comes from scripts/windows/build-boost.sh.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    message(FATAL_ERROR "ROVA_TARGET_WINDOWS needs the toolchain file cmake/mingw-w64.cmake")
endif()
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# A Unicode GUI program: the W forms of the resource macros, wWinMain through -municode.
add_compile_definitions(UNICODE _UNICODE)
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wall> $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
                    $<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
# The C and C++ runtimes, winpthreads and Boost are linked in, so the .exe needs only system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

set(ROVA_BOOST_ROOT "" CACHE PATH "Static Boost.Thread for MinGW-w64 (scripts/windows/build-boost.sh DIR/install)")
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

# What app/CMakeLists.txt links and calls for the program, on Windows: rova_winmain is the C runtime's
# own wWinMain start-up (-municode) of a GUI program (-mwindows); rova_add_resources compiles the
# resource script with windres into the executable, with the icons drawn into the build tree.
add_library(rova_winmain INTERFACE)
target_link_options(rova_winmain INTERFACE -municode -mwindows)
function(rova_add_resources target rc)
    get_filename_component(rcDir ${rc} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    set(icons ${out}/rova.ico ${out}/small.ico)
    add_custom_command(OUTPUT ${icons}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make-icons.py ${out}
        DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-icons.py
        COMMENT "Drawing the program's icons" VERBATIM)
    file(GLOB rcInputs ${rcDir}/*.h ${rcDir}/*.manifest)
    set_source_files_properties(${rc} PROPERTIES INCLUDE_DIRECTORIES "${out};${rcDir}" OBJECT_DEPENDS "${rcInputs}")
    target_sources(${target} PRIVATE ${rc} ${icons})
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# The system and the program, from the same folders and lists as on Linux, on the real libraries.
add_subdirectory(math)                # rova_math
add_library(rova_system STATIC)
target_include_directories(rova_system PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(rova_system PUBLIC rova_math Boost::thread d3d11 dxgi d3dcompiler user32 kernel32)
add_subdirectory(graphics)
add_subdirectory(render)
add_subdirectory(loop)
add_subdirectory(app)                 # also the program, rova.exe

# The shim headers of the Linux build against the real ones: generated expectations, checked by
# compiling and linking one program (the check needs optimisation, see ShimCheck.cpp).
find_program(ROVA_HOST_CXX NAMES c++ g++ REQUIRED)
file(GLOB shimHeaders CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/platform/include/*.h")
set(expectations "${CMAKE_BINARY_DIR}/shim-check/ShimExpectations.h")
add_custom_command(OUTPUT "${expectations}"
                   COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/scripts/windows/shim-expectations.py"
                           "${CMAKE_SOURCE_DIR}/platform/include" "${expectations}" "${ROVA_HOST_CXX}"
                   DEPENDS "${CMAKE_SOURCE_DIR}/scripts/windows/shim-expectations.py" ${shimHeaders}
                   COMMENT "Reading the shim headers' declarations" VERBATIM)
add_executable(rova-shim-check "${CMAKE_CURRENT_LIST_DIR}/ShimCheck.cpp" "${expectations}")
target_include_directories(rova-shim-check PRIVATE "${CMAKE_BINARY_DIR}/shim-check")
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/ShimCheck.cpp" PROPERTIES COMPILE_OPTIONS -O2)

enable_testing()
add_subdirectory(tests/wine)
