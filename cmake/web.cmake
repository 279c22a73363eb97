# The web page (web/): the cores and their adapter (src/web/) built with Emscripten into one
# script that holds its WebAssembly (SINGLE_FILE, so that the page also runs from a local file,
# which a browser does not let fetch a separate .wasm), beside the page's HTML and script, in
# build-dir/web: that folder is the whole page.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "the web page is built with Emscripten: cmake --preset web")
endif()
set(page_functions page_split page_join page_files page_file page_file_size page_words page_messages page_message
                   page_message_file page_message_line malloc free)
list(TRANSFORM page_functions PREPEND "'_")
list(TRANSFORM page_functions APPEND "'")
string(JOIN "," page_functions ${page_functions})
set(page_dir ${CMAKE_BINARY_DIR}/web)
add_executable(lane_split_web src/web/page.cpp)
target_link_libraries(lane_split_web PRIVATE lane_split_core lane_join_core)
set_target_properties(lane_split_web PROPERTIES OUTPUT_NAME lane_split RUNTIME_OUTPUT_DIRECTORY ${page_dir})
target_link_options(lane_split_web PRIVATE
  "SHELL:-s MODULARIZE=1" "SHELL:-s EXPORT_NAME=LaneSplit" "SHELL:-s ENVIRONMENT=web" "SHELL:-s FILESYSTEM=0"
  "SHELL:-s SINGLE_FILE=1" "SHELL:-s ALLOW_MEMORY_GROWTH=1" "SHELL:-s EXPORTED_FUNCTIONS=[${page_functions}]"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=['UTF8ToString']")
# Debian's Emscripten runs its optimiser on Node.js with the system's modules (acorn), which Node
# finds only on NODE_PATH.
if(EXISTS /usr/share/nodejs)
  set_property(TARGET lane_split_web PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
endif()
foreach(file index.html page.js)
  add_custom_command(OUTPUT ${page_dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${file} ${page_dir}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${file})
  list(APPEND page_files ${page_dir}/${file})
endforeach()
add_custom_target(page ALL DEPENDS ${page_files})
add_dependencies(lane_split_web page)
