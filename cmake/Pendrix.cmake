# Helpers shared by every folder.
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

# pendrix_library(NAME SOURCES a.cpp b.cpp DEPS other_lib ...)
# One static library per folder; the folder's parent of game/ is the include root.
function(pendrix_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY PENDRIX_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/game)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# pendrix_folder(NAME DEPS lib ... [TEST_DEPS lib ...])
# A folder's library from every .cpp in it, and one test per *_test.cpp beside them, linked to
# the library (and TEST_DEPS). Sources are picked up by pattern, so a new file needs no edit.
function(pendrix_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  pendrix_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    pendrix_test(${test_name} SOURCES ${test_source} DEPS ${name} ${ARG_TEST_DEPS})
  endforeach()
endfunction()

# pendrix_test(NAME SOURCES a_test.cpp DEPS lib ... [LABELS l] [TIMEOUT s])
function(pendrix_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/game)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# pendrix_xvfb_test(NAME COMMAND program args...)
# A test that opens real windows, on a virtual X server at the reference resolution. xvfb-run -a
# picks a free display, so these may run in parallel. The X11, D-Bus and GL driver libraries that
# SDL loads keep allocations until exit, which a sanitizer build's leak checker would report as
# ours; our own code's leaks are checked by the headless tests.
function(pendrix_xvfb_test name)
  cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
  add_test(NAME ${name}
    COMMAND xvfb-run -a -s "-screen 0 1334x750x24" ${ARG_COMMAND}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS xvfb TIMEOUT 120
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endfunction()

# pendrix_unit_part(NAME DEPS lib ... [TEST_DEPS lib ...] [EXCLUDE regex] [NO_TESTS])
# The folder's sources as part of NAME, one library that several folders make together because
# their code is one unit (each folder's CMakeLists.txt says which unit it belongs to). The first
# folder creates the library; every *_test.cpp beside the sources is a test linked to it, unless
# NO_TESTS (the folder lists its tests itself).
function(pendrix_unit_part name)
  cmake_parse_arguments(ARG "NO_TESTS" "EXCLUDE" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT TARGET ${name})
    pendrix_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  else()
    target_sources(${name} PRIVATE ${sources})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  if(NOT ARG_NO_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    foreach(test_source IN LISTS tests)
      get_filename_component(test_name ${test_source} NAME_WE)
      pendrix_test(${test_name} SOURCES ${test_source} DEPS ${name} ${ARG_TEST_DEPS})
    endforeach()
  endif()
endfunction()

# Writes graph/library-sources.txt in the build folder: one line "library source" for every
# source of every project library, which scripts/check-layers reads to check that a
# library includes only headers of itself and of the libraries it links.
function(pendrix_write_library_sources)
  get_property(libraries GLOBAL PROPERTY PENDRIX_LIBRARIES)
  set(lines "")
  foreach(library IN LISTS libraries)
    get_target_property(sources ${library} SOURCES)
    get_target_property(source_dir ${library} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      string(APPEND lines "${library} ${source}\n")
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/graph/library-sources.txt "${lines}")
endfunction()
