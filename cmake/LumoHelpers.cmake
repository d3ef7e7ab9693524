# lumo_add_test_dir([PATTERNS glob...] [LABEL unit|gl|e2e] LIBS lib...): one
# test executable per test_*.cpp (or per file matching PATTERNS) in the
# calling folder, with the shared main of tests/support/lumoTestMain.h, each
# registered with ctest, run with the test environment and labelled: unit (needs no display), gl (needs an X display with OpenGL:
# Xvfb), e2e (a user's road through the program, under Xvfb). Without LABEL a
# test whose source makes a window, an application object or a GL context is
# gl (unless it runs on the offscreen platform), any other unit.
set(LUMO_TEST_ENV
  "QT_XCB_GL_INTEGRATION=xcb_glx"
  "LC_ALL=C.UTF-8"
  "LP_NUM_THREADS=0"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")

# What a test needs an X display for: the shared GL context and application
# object of tests/support, windows, dialogs and GL widgets.
set(LUMO_DISPLAY_PATTERN
  "lumoTest::(application|glContext|makeCurrent|waitFor|sendMouse|RenderTarget|DrawTest)|dialogsTest::|test_app_dialogs_common.h|QMainWindowLumo|QGLWidget|QApplication app|DrawTest<|PrimitiveTest|MainSettings::Widgets")

function(lumo_add_test_dir)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS;PATTERNS" ${ARGN})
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
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} lumo_test_main GTest::gtest Threads::Threads)
    add_dependencies(${target} lumo-dicom-worker)
    set(label ${ARG_LABEL})
    if(NOT label)
      file(STRINGS ${src} display REGEX "${LUMO_DISPLAY_PATTERN}" LIMIT_COUNT 1)
      file(STRINGS ${src} offscreen REGEX "QT_QPA_PLATFORM.*offscreen|offscreen = true" LIMIT_COUNT 1)
      if(display AND NOT offscreen)
        set(label gl)
      else()
        set(label unit)
      endif()
    endif()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES
      ENVIRONMENT "${LUMO_TEST_ENV};LUMO_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp_${name}"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      LABELS ${label}
      TIMEOUT 600)
  endforeach()
endfunction()

# lumo_add_scaled_test(TARGET...): each test program of this folder run
# again on a screen scaled by one and a half, where a widget pixel is more
# than one pixel of the frame buffers the views draw in.
function(lumo_add_scaled_test)
  foreach(target ${ARGN})
    add_test(NAME ${target}_scaled COMMAND ${target})
    set_tests_properties(${target}_scaled PROPERTIES
      ENVIRONMENT "${LUMO_TEST_ENV};QT_SCALE_FACTOR=1.5;LUMO_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp_${target}_scaled"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      LABELS e2e
      TIMEOUT 600)
  endforeach()
endfunction()

# lumo_add_driver_threads_test(TARGET...): each test program of this folder
# run again with the graphics driver's default threads, as users run the
# program (the test environment keeps llvmpipe on one thread).
function(lumo_add_driver_threads_test)
  set(env ${LUMO_TEST_ENV})
  list(FILTER env EXCLUDE REGEX "^LP_NUM_THREADS=")
  foreach(target ${ARGN})
    get_test_property(${target} LABELS label)
    get_test_property(${target} TIMEOUT timeout)
    add_test(NAME ${target}_driver_threads COMMAND ${target})
    set_tests_properties(${target}_driver_threads PROPERTIES
      ENVIRONMENT "${env};LUMO_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp_${target}_driver_threads"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      LABELS ${label}
      TIMEOUT ${timeout})
  endforeach()
endfunction()

# lumo_add_library(NAME [SOURCES file...] DEPS dep...): every library of the
# tree. A static library of the listed files, or of the calling folder's
# *.cpp, *.h and *.ui files (non-recursive) when none are listed. Includes are
# written from the source root: #include "model/lumoAcquisition.h".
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
