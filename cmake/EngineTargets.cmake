# Warnings for our own code; third-party headers are included as system headers.
set(ENGINE_WARNINGS -Wall -Wextra -Werror -Werror=format-security -Wno-unused-parameter)

# engine_add_library(NAME DIR [DEPS ...]): a static library of every source below DIR.
function(engine_add_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  if(NOT srcs)
    return() # the target appears with its first source file
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ENGINE_WARNINGS})
  foreach(dep ${ARG_DEPS})
    # An engine target with no sources yet does not exist; skip it rather than link "-lname".
    if(dep MATCHES "^engine_" AND NOT TARGET ${dep})
      continue()
    endif()
    target_link_libraries(${name} PUBLIC ${dep})
  endforeach()
endfunction()

# engine_add_test(NAME DIR [NO_GL] [DEPS ...]): one GoogleTest executable of every test source
# below DIR, one CTest entry per test suite; each test case runs in a child process of its own
# so singletons start fresh. NO_GL: none of its tests draws, so the GL driver is not loaded
# ahead of them (each test's leak check is then much cheaper).
function(engine_add_test name dir)
  cmake_parse_arguments(ARG "NO_GL" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${ENGINE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock)
  if(ARG_NO_GL)
    engine_add_test_suites(${name} ENVIRONMENT "ENGINE_TEST_PRELOAD_GL_DRIVER=0")
  else()
    engine_add_test_suites(${name})
  endif()
endfunction()

# engine_add_test_suites(TARGET [ENVIRONMENT VAR=VALUE...]): registers one CTest entry per test
# suite of TARGET, named "Suite.*", listed after each link.
function(engine_add_test_suites target)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  string(REPLACE ";" "|" environment "${ARG_ENVIRONMENT}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DOUT=${list_file} -DTIMEOUT=3000
      -DENVIRONMENT=${environment} -P ${PROJECT_SOURCE_DIR}/cmake/ListTestSuites.cmake
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
