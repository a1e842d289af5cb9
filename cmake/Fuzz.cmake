# qv_add_fuzz_target(<name> SOURCES ... [HOST_LIBS ...] [FLAGS ...]
#                    SEEDS <folder> SECONDS <n> MAX_LEN <bytes>)
# A libFuzzer target over a reader. libFuzzer needs clang, and the main build
# may use another compiler, so SOURCES (the harness and the code it feeds) are
# compiled here with clang, its coverage and sanitizers, one object per
# source, and linked with the main build's HOST_LIBS for everything else; the
# sources' own objects come first, so the libraries' copies are never pulled
# in. FLAGS are added to the compile. It is not part of the default build: the
# CTest fixture <name>_build builds it, then the test <name> runs it from a
# fixed seed for SECONDS over a fresh corpus in the build tree grown from the
# read-only SEEDS. Without clang there is no target.
function(qv_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS;SECONDS;MAX_LEN" "SOURCES;HOST_LIBS;FLAGS" ${ARGN})
  find_program(QV_FUZZ_CLANG NAMES clang++ clang++-16 clang++-15 clang++-14)
  if(NOT QV_FUZZ_CLANG)
    return()
  endif()
  set(flags -std=c++20 -g -O1 -fno-omit-frame-pointer -ffp-contract=off -fno-strict-aliasing
      -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I${CMAKE_SOURCE_DIR} ${ARG_FLAGS})
  set(objects "")
  foreach(src ${ARG_SOURCES})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(REPLACE "/" "_" obj_name ${rel})
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}_obj/${obj_name}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${name}_obj
      COMMAND ${QV_FUZZ_CLANG} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Compiling ${rel} for ${name}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(archives "")
  set(system_libs "")
  foreach(l ${ARG_HOST_LIBS})
    list(APPEND archives "$<TARGET_FILE:${l}>")
  endforeach()
  if(ARG_HOST_LIBS)
    set(system_libs -lSDL2 -lepoxy -lopenal -lpthread -ldl -lm)
  endif()
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/bin/${name})
  add_custom_command(OUTPUT ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/bin
    COMMAND ${QV_FUZZ_CLANG} -fsanitize=fuzzer,address,undefined ${objects}
            -Wl,--start-group ${archives} -Wl,--end-group ${system_libs} -o ${exe}
    DEPENDS ${objects} ${ARG_HOST_LIBS}
    COMMENT "Linking ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${exe})

  if(QV_BUILD_TESTS)
    add_test(NAME ${name}_build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
    set_tests_properties(${name}_build PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 900)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_run)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                     sh -c "rm -rf '${work}' && mkdir -p '${work}/corpus' && exec '${exe}' -seed=1 -max_total_time=${ARG_SECONDS} -timeout=20 -rss_limit_mb=2048 -max_len=${ARG_MAX_LEN} -print_final_stats=1 '-artifact_prefix=${work}/' '${work}/corpus' '${ARG_SEEDS}'")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${name} TIMEOUT 300)
  endif()
endfunction()
