# Shared build rules of the terminal's libraries, programs and tests.

set(QUIL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow)
if(QUIL_WERROR)
  list(APPEND QUIL_WARNINGS -Werror)
endif()

# Version compiled into every binary; GetFileVersion finds it as a marker in the file.
set(QUIL_VERSION_DEFS
  QUIL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  QUIL_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  QUIL_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  QUIL_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})

function(quil_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUIL_WARNINGS})
  target_compile_definitions(${target} PRIVATE ${QUIL_VERSION_DEFS})
endfunction()

# quil_library(NAME SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
function(quil_library name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  quil_target_defaults(${name})
endfunction()

# quil_test(NAME SOURCES ... LIBS ...): one GoogleTest executable, its cases registered with CTest.
function(quil_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE quil_test_support ${A_LIBS})
  quil_target_defaults(${name})
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" FIXTURES_REQUIRED quil_suite ${A_PROPERTIES}
    DISCOVERY_TIMEOUT 60)
endfunction()
