# Read by cpack for each package it makes: the Debian package holds the copyright file in the
# license's place, every other package the license as it stands.
list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
if(CPACK_GENERATOR STREQUAL "DEB")
  set(license_component debian)
else()
  set(license_component license)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${build_dir};lane_split;Unspecified;/;${build_dir};lane_split;${license_component};/")
