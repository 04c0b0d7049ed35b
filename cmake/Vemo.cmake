# Shared build helpers.
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PUGIXML IMPORTED_TARGET pugixml)
find_library(GIF_LIB gif REQUIRED)
find_path(GIF_INCLUDE gif_lib.h REQUIRED)

# vemo_exports(<target> <version-script>)
# A shared library exports exactly the names in its version script; everything linked
# in from static archives stays local.
function(vemo_exports target script)
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${script}
    -Wl,--exclude-libs,ALL)
  # A sanitizer build (`make fuzz`) leaves the sanitizer runtime to the program.
  if(NOT VEMO_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# vemo_test(<name> SOURCES ... LIBS ...)
# One GoogleTest executable registered with CTest; each test case runs as its own test. A
# variable VEMO_TEST_TIMEOUT_<name> set by the caller gives its cases a time limit in seconds
# (a guard against work that grows out of bounds, not a timing assertion).
include(GoogleTest)
function(vemo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VEMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VEMO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # tests/ holds the helpers every test tree may use.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Under CTest temporary files go to the build tree's test-tmp folder, which the setup test
  # vemo_test_tmp_reset empties at the start of every run: what a test leaves behind lasts
  # until the next run instead of piling up in /tmp.
  set(props ENVIRONMENT "VEMO_TEST=1" ENVIRONMENT_MODIFICATION "TMPDIR=set:${CMAKE_BINARY_DIR}/test-tmp"
            FIXTURES_REQUIRED vemo_test_tmp)
  if(DEFINED VEMO_TEST_TIMEOUT_${name})
    list(APPEND props TIMEOUT ${VEMO_TEST_TIMEOUT_${name}})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# vemo_exports_from_lists(<target> <glob>...)
# Builds the version script of a shared library from one or more lists of export names
# (one name a line, "#" starts a comment), so that each part of a deliverable keeps its
# own list.
function(vemo_exports_from_lists target)
  file(GLOB lists CONFIGURE_DEPENDS ${ARGN})
  list(SORT lists)
  set(names "")
  foreach(f IN LISTS lists)
    file(STRINGS ${f} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*$" "" line "${line}")
      string(STRIP "${line}" line)
      if(NOT line STREQUAL "")
        list(APPEND names ${line})
      endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(body "{\n")
  if(names)
    string(APPEND body "  global:\n")
    foreach(n IN LISTS names)
      string(APPEND body "    ${n};\n")
    endforeach()
  endif()
  string(APPEND body "  local: *;\n};\n")
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map}.new "${body}")
  file(COPY_FILE ${map}.new ${map} ONLY_IF_DIFFERENT)
  vemo_exports(${target} ${map})
endfunction()

# vemo_tests_in(<folder> LIBS ...): one test executable per *_test.cpp in the folder.
function(vemo_tests_in folder)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    vemo_test(${name} SOURCES ${src} LIBS ${T_LIBS})
  endforeach()
endfunction()
