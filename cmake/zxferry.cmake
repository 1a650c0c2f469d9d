# Shared build rules of the suite.
#
#   zx_library(NAME SOURCES ... [LIBS ...])        static library of a subsystem
#   zx_program(NAME SOURCES ... [LIBS ...] [COMPONENT cli|view])
#                                                 a program of the suite, installed into the
#                                                 package of its component: `cli` (the
#                                                 Debian package zxferry) for the terminal
#                                                 programs, `view` (zxferry-view) for the
#                                                 programs that open a window; the default
#                                                 comes from ZX_VIEW_PROGRAMS
#   zx_test(NAME SOURCES ... [LIBS ...] [PROGRAMS ...])
#                                                 a GoogleTest binary; PROGRAMS are built first
#   zx_fuzzer(NAME SOURCE file [LIBS ...] [SEEDS file])
#                                                 a libFuzzer target; SEEDS is a small program
#                                                 that writes seed inputs into the directory
#                                                 given as its first argument
#   zx_benchmark(NAME SOURCES ... [LIBS ...])      a Google Benchmark binary

include(GNUInstallDirs)

set(ZX_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion)
# GCC 12 reports false overlaps inside std::string at -O3 (a known libstdc++ issue).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ZX_WARNINGS -Wno-restrict)
endif()

add_library(zx_options INTERFACE)
target_compile_options(zx_options INTERFACE ${ZX_WARNINGS})
if(ZX_WERROR)
  target_compile_options(zx_options INTERFACE -Werror)
endif()

# The hardening Debian builds its packages with (dpkg-buildflags): checked string and
# memory functions where the optimiser can see buffer sizes, a stack protector, and a
# read-only relocation table bound at start. The sanitizer and fuzz builds check more
# themselves, and _FORTIFY_SOURCE needs optimisation.
if(NOT ZX_SANITIZE AND NOT ZX_THREAD_SANITIZE AND NOT ZX_FUZZ)
  target_compile_options(zx_options INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>
    -fstack-protector-strong)
  target_link_options(zx_options INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
if(ZX_SANITIZE)
  target_compile_options(zx_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(zx_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(ZX_THREAD_SANITIZE)
  # The programs that decode or convert on several threads (kelvar, zxferry) are checked
  # for data races by their tests in this build.
  target_compile_options(zx_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zx_options INTERFACE -fsanitize=thread)
endif()
if(ZX_COVERAGE)
  # gcc's gcov instrumentation, unoptimised so that lines and branches map onto the source.
  # Counters are updated atomically: zxferry converts a batch on several threads, and racing
  # plain increments leave counts (even negative ones) that gcov's readers refuse.
  target_compile_options(zx_options INTERFACE --coverage -fprofile-update=atomic -O0)
  target_link_options(zx_options INTERFACE --coverage -fprofile-update=atomic)
endif()
if(ZX_FUZZ)
  # Every library is instrumented for coverage; only the fuzz targets link the libFuzzer main.
  target_compile_options(zx_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(zx_options INTERFACE -fsanitize=address,undefined)
endif()

function(zx_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC zx_options ${A_LIBS})
endfunction()

# The programs that open a window, and so need SDL at run time: they go into the
# zxferry-view package, so that the terminal programs install without a display stack.
set(ZX_VIEW_PROGRAMS mosella zxferry-view)

# The programs are small and short-lived: loading the shared C++ runtime takes about as
# long as a typical conversion, so they carry their own copy of it (not with sanitizers,
# which bring their own runtime).
option(ZX_STATIC_CXX_RUNTIME "Link the C++ runtime into each program" ON)
set(ZX_PROGRAM_LINK_OPTIONS)
if(ZX_STATIC_CXX_RUNTIME AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ZX_SANITIZE AND NOT ZX_THREAD_SANITIZE AND NOT ZX_FUZZ)
  set(ZX_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc)
endif()

function(zx_program name)
  cmake_parse_arguments(A "" "COMPONENT" "SOURCES;LIBS" ${ARGN})
  if(NOT A_COMPONENT)
    if(name IN_LIST ZX_VIEW_PROGRAMS)
      set(A_COMPONENT view)
    else()
      set(A_COMPONENT cli)
    endif()
  endif()
  if(NOT A_COMPONENT MATCHES "^(cli|view)$")
    message(FATAL_ERROR "zx_program(${name}): COMPONENT must be cli or view, not ${A_COMPONENT}")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zx_options ${A_LIBS})
  target_link_options(${name} PRIVATE ${ZX_PROGRAM_LINK_OPTIONS})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${A_COMPONENT})
  set_property(GLOBAL APPEND PROPERTY ZX_PROGRAMS_${A_COMPONENT} ${name})
  set_property(GLOBAL APPEND PROPERTY ZX_PROGRAMS ${name})
endfunction()

function(zx_test name)
  if(NOT ZX_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PROGRAMS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zx_options ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(A_PROGRAMS)
    add_dependencies(${name} ${A_PROGRAMS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Parametrised tests are named by their name generators; without NO_PRETTY_VALUES CTest
  # would append gtest's dump of each parameter's bytes to the name.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

function(zx_fuzzer name)
  if(NOT ZX_FUZZ)
    return()
  endif()
  # TIMEOUT: the seconds one input may take (10 unless given).
  cmake_parse_arguments(A "" "SOURCE;SEEDS;TIMEOUT" "LIBS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 10)
  endif()
  add_executable(${name} ${A_SOURCE})
  target_link_libraries(${name} PRIVATE zx_options ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  set(seedgen "")
  if(A_SEEDS)
    add_executable(${name}_seeds ${A_SEEDS})
    target_link_libraries(${name}_seeds PRIVATE zx_options ${A_LIBS})
    set_target_properties(${name}_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    set(seedgen "$<TARGET_FILE:${name}_seeds> ${corpus} &&")
  endif()
  add_test(NAME fuzz.${name}
    COMMAND sh -c "mkdir -p ${corpus} && ${seedgen} $<TARGET_FILE:${name}> -max_total_time=${ZX_FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=${A_TIMEOUT} -print_final_stats=1 ${corpus}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

function(zx_benchmark name)
  if(NOT ZX_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE zx_options ${A_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
