# Makes every asset again in a scratch directory and compares it with the committed file:
# the files built into the program are exactly what the tools in resources/tools write.
# cmake -DTOOLS=resources/tools -DASSETS=resources/assets -DFILES=assets/a.png,assets/b.dds
#       -DSCRATCH=dir -P assets_up_to_date.cmake
# FILES is the build's list of asset files, relative to resources/, separated by commas.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${TOOLS}/make_assets.sh" "${SCRATCH}/assets" "${SCRATCH}/docs"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_assets.sh failed: ${status}")
endif()
set(stale)
string(REPLACE "," ";" files "${FILES}")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${ASSETS}/${name}" "${SCRATCH}/assets/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale ${name})
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(stale)
  message(FATAL_ERROR "committed assets differ from what the tools make: ${stale}\n"
                      "run resources/tools/make_assets.sh and commit the result")
endif()
