# Installed, the tools go to bin/, their manual pages to share/man/man1/, and the README, the
# license, the changelog and the example beside each other in the documentation folder, named
# after the Debian package; on Windows all of them side by side, as a user unpacks them, with the
# manual as HTML.
if(WIN32)
  set(CMAKE_INSTALL_BINDIR .)
  set(CMAKE_INSTALL_DOCDIR .)
elseif(NOT CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR share/doc/lane-split)
endif()
include(GNUInstallDirs)
install(TARGETS lane_split lane_join RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/example-circuit.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES examples/data.hex examples/data1.hex examples/data2.hex examples/data3.hex examples/data4.hex
              examples/lane_split.circ
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The license as it stands, in every install but the Debian package, whose copyright file holds
# it (debian.cmake; package_contents.cmake chooses for each package).
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# lane_split_output_to(OUTPUT SOURCE COMMAND...): a build step that writes what COMMAND prints
# for the file SOURCE, its last argument, to OUTPUT, again whenever SOURCE changes.
function(lane_split_output_to output source)
  string(REPLACE ";" "|" command "${ARGN};${source}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -D OUTPUT=${output} -D COMMAND=${command} -P ${PROJECT_SOURCE_DIR}/cmake/output_to.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/output_to.cmake
    VERBATIM)
endfunction()

# On Unix the manual pages and the changelog gzipped, as man and Debian look for them (-n: the
# same bytes from every build); on Windows the manual as HTML, made with mandoc.
set(documents "")
if(WIN32)
  find_program(MANDOC mandoc)
  if(MANDOC)
    foreach(tool lane_split lane_join)
      # Named after the tools, not after the system that made the page.
      lane_split_output_to(${CMAKE_BINARY_DIR}/man/${tool}.html ${PROJECT_SOURCE_DIR}/man/${tool}.1
                           ${MANDOC} -Thtml "-Ios=lane_split ${PROJECT_VERSION}")
      list(APPEND documents ${CMAKE_BINARY_DIR}/man/${tool}.html)
      install(FILES ${CMAKE_BINARY_DIR}/man/${tool}.html DESTINATION ${CMAKE_INSTALL_DOCDIR})
    endforeach()
  else()
    message(STATUS "mandoc not found: the manual is left out of the install")
  endif()
else()
  find_program(GZIP gzip)
  foreach(file man/lane_split.1 man/lane_join.1 packaging/changelog)
    get_filename_component(name ${file} NAME)
    if(file MATCHES "^man/")
      set(destination ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      set(destination ${CMAKE_INSTALL_DOCDIR})
    endif()
    if(GZIP)
      lane_split_output_to(${CMAKE_BINARY_DIR}/doc/${name}.gz ${PROJECT_SOURCE_DIR}/${file} ${GZIP} -9nc)
      list(APPEND documents ${CMAKE_BINARY_DIR}/doc/${name}.gz)
      install(FILES ${CMAKE_BINARY_DIR}/doc/${name}.gz DESTINATION ${destination})
    else()
      install(FILES ${file} DESTINATION ${destination})
    endif()
  endforeach()
endif()
add_custom_target(documents ALL DEPENDS ${documents})
