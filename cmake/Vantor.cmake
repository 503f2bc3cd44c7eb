# Shared build rules: warnings, platform backend selection, libraries, tests.

# Where `cmake --install` puts the language files: the product's common folder.
if(WIN32)
  set(VANTOR_LANG_INSTALL_DIR "$ENV{ProgramData}/Zavorin/Zavorin Vantor" CACHE PATH "Language files folder")
else()
  set(VANTOR_LANG_INSTALL_DIR "share/Zavorin/Zavorin Vantor" CACHE PATH "Language files folder")
endif()

function(vantor_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  endif()
endfunction()

# Source files of the current folder, without the backends of other platforms.
# Backends carry their platform as a suffix: _win, _linux, _x11, _cups, _posix.
function(vantor_sources out)
  file(GLOB files CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.ui")
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_(linux|x11|cups|posix)\\.(cpp|h)$")
  else()
    list(FILTER files EXCLUDE REGEX "_win\\.(cpp|h)$")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# vantor_library(<name> [DEPS libs...]) builds the folder as static library vantor_<name>.
function(vantor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  vantor_sources(files)
  add_library(vantor_${name} STATIC ${files})
  target_include_directories(vantor_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(vantor_${name} PUBLIC ${ARG_DEPS})
  vantor_warnings(vantor_${name})
endfunction()

# vantor_test(<name> SOURCES files... [LIBS libs...]) builds a GoogleTest program
# run with the shared test main and registers each test case with CTest.
function(vantor_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vantor_testsupport ${ARG_LIBS})
  vantor_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VANTOR_BUILD_DIR=${PROJECT_BINARY_DIR};VANTOR_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ${ARG_PROPERTIES})
endfunction()

# Adds every sub-folder that has a CMakeLists.txt, so a new subsystem needs no edit here.
function(vantor_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
