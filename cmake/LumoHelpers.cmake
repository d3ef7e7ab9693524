# lumo_add_test_dir([PATTERNS glob...] LIBS lib...): one test executable per
# test_*.cpp (or per file matching PATTERNS) in the calling folder, each
# registered with ctest and run with the test environment.
set(LUMO_TEST_ENV
  "QT_XCB_GL_INTEGRATION=xcb_glx"
  "LC_ALL=C.UTF-8"
  "LP_NUM_THREADS=0"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

function(lumo_add_test_dir)
  cmake_parse_arguments(ARG "" "" "LIBS;PATTERNS" ${ARGN})
  if(NOT ARG_PATTERNS)
    set(ARG_PATTERNS "test_*.cpp")
  endif()
  set(tests "")
  foreach(pattern ${ARG_PATTERNS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND tests ${found})
  endforeach()
  list(REMOVE_DUPLICATES tests)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    if(TARGET lumo-dicom-worker)
      add_dependencies(${target} lumo-dicom-worker)
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "${LUMO_TEST_ENV};LUMO_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp_${name}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      TIMEOUT 600)
  endforeach()
endfunction()

# lumo_add_library(NAME [HEADER_ONLY] DEPS dep...): a library of the calling
# folder's *.cpp files (non-recursive). Includes are written from the source
# root: #include "model/lumoAcquisition.h".
function(lumo_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
    file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND srcs ${hdrs})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
