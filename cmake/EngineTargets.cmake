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

# engine_add_test(NAME DIR [DEPS ...]): one GoogleTest executable of every test source
# below DIR; each test case runs in its own process so singletons start fresh.
function(engine_add_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${ENGINE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()
