# The Debian package's control fields, its copyright file and its maintainer, who is the one that
# signed packaging/changelog's latest entry; that entry must be for this version.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
list(GET changelog 0 latest_entry)
if(NOT latest_entry MATCHES "^lane-split \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its latest entry is not for version ${PROJECT_VERSION}: ${latest_entry}")
endif()
foreach(line IN LISTS changelog)
  if(line MATCHES "^ -- (.+ <[^>]+>)  ")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CMAKE_MATCH_1})
    break()
  endif()
endforeach()

set(CPACK_DEBIAN_PACKAGE_NAME lane-split)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The copyright file in Debian's machine-readable form, with the license's text from LICENSE:
# its holders from the Copyright line, its terms from the paragraph after, each line indented
# and a blank line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" holders "${license}")
set(copyright_holders ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\nCopyright[^\n]*\n\n" "" terms "${license}")
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " license_text " ${terms}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
