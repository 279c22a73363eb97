# cmake -D OUTPUT=FILE -D "COMMAND=PROGRAM|ARG|..." -P output_to.cmake
# Runs PROGRAM with its ARGs and writes what it prints to FILE: a build step that a generator can
# run without a shell's redirection. Fails, leaving no FILE, when the command fails.
string(REPLACE "|" ";" command "${COMMAND}")
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${command} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${command}: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
