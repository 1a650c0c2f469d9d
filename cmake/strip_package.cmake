# Run by CPack on the staged tree of each package before it is packed: removes the
# compiler's identification (.comment) and the notes that say nothing at run time from
# the programs, as Debian's own strip step does.
file(GLOB_RECURSE zx_staged_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/*")
foreach(program ${zx_staged_programs})
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note "${program}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${program}")
  endif()
endforeach()
