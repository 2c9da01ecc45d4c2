# Fuzz targets. One line in a folder's CMakeLists adds one:
#
#   glow_fuzz_target(NAME SOURCE CORPUS MAX_LEN LIBRARY...)
#
# SOURCE defines LLVMFuzzerTestOneInput and checks what it promises; CORPUS is
# the committed seed folder (beside SOURCE; seeds named for what each
# exercises, those a fuzz run kept listed with their origin in CORPUS.md beside
# it); MAX_LEN the longest input worth
# trying. Every test build gets NAME_replay, SOURCE linked with the replay main
# of testing/ (the library fuzz_replay), which runs the target's checks over
# the seeds, as the test NAME_seeds. With GLOW_FUZZ (clang) the libFuzzer binary
# NAME goes to fuzz/ in the build tree, is built by the target fuzz_targets and
# is listed in fuzz/targets.txt, from which scripts/fuzz runs every target.

if(GLOW_FUZZ)
  add_custom_target(fuzz_targets)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/targets.txt "")
endif()

function(glow_fuzz_target name source corpus max_len)
  get_filename_component(corpus_dir ${corpus} ABSOLUTE)
  if(BUILD_TESTING)
    file(GLOB seeds ${corpus_dir}/*)
    add_executable(${name}_replay ${source})
    target_link_libraries(${name}_replay PRIVATE ${ARGN} fuzz_replay)
    add_test(NAME ${name}_seeds COMMAND ${name}_replay ${seeds})
  endif()
  if(GLOW_FUZZ)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
    add_dependencies(fuzz_targets ${name})
    file(APPEND ${PROJECT_BINARY_DIR}/fuzz/targets.txt "${name} ${corpus_dir} ${max_len}\n")
  endif()
endfunction()
