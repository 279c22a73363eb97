# Packages: a zip for Windows; elsewhere a .tar.gz of the static tools, which run on any Linux,
# and a Debian package of tools linked against the system's libraries, as Debian expects (its
# dependencies then come from dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME lane_split)
set(CPACK_PACKAGE_VENDOR "the lane_split developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split 32-bit words into four byte lanes for Logisim memories")
set(CPACK_PACKAGE_DESCRIPTION
    "lane_split splits a word image (data.hex, one 32-bit word per line) into four
\"v2.0 raw\" lane images, data1.hex to data4.hex, one for each byte of the word,
for a processor built in the Logisim or Logisim-evolution simulator out of four
byte-wide memories. lane_join joins four memories saved after a run back into
the words.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# CPack's scratch folder stays in the build folder; the packages go to build-dir/packages.
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(LANE_SPLIT_PACKAGES_DIR ${CMAKE_BINARY_DIR}/packages CACHE PATH "Where the packages are written")
set(CPACK_OUTPUT_FILE_PREFIX ${LANE_SPLIT_PACKAGES_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_contents.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
  if(static_link_options)
    set(CPACK_GENERATOR TGZ)
  else()
    set(CPACK_GENERATOR "DEB;TGZ")
  endif()
  include(${PROJECT_SOURCE_DIR}/cmake/debian.cmake)
endif()
include(CPack)

# lane_split_add_package_build(NAME FOLDER GENERATOR CMAKE_ARG...): the tools built again beside
# this build, in build-dir/FOLDER, with the CMAKE_ARGs, and packed by GENERATOR into this build's
# packages folder.
function(lane_split_add_package_build name folder generator)
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${folder}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DLANE_SPLIT_TESTS=OFF
               -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
               -DLANE_SPLIT_PACKAGES_DIR=${LANE_SPLIT_PACKAGES_DIR} ${ARGN}
    INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} -G ${generator}
    BUILD_ALWAYS ON)
endfunction()

# The tools built for Windows with MinGW-w64, and their zip, with the web page where this build
# has it.
function(lane_split_add_windows_build name)
  set(page "")
  if(LANE_SPLIT_WEB_PAGE)
    set(page -DLANE_SPLIT_WEB_PAGE_DIR=${LANE_SPLIT_WEB_PAGE})
  endif()
  lane_split_add_package_build(${name} windows ZIP
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake ${page})
  if(LANE_SPLIT_WEB_PAGE)
    ExternalProject_Add_StepDependencies(${name} configure web_page)
  endif()
endfunction()

# The tools linked against the system's libraries, with the hardening flags that Debian builds its
# packages with (from dpkg-buildflags, where there is one), and their Debian package.
function(lane_split_add_debian_build name)
  set(flags "")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind} OUTPUT_VARIABLE ${kind} OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()
    set(flags "-DCMAKE_CXX_FLAGS=${CPPFLAGS} ${CXXFLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}")
  endif()
  lane_split_add_package_build(${name} debian DEB -DLANE_SPLIT_STATIC=OFF ${flags})
endfunction()

# lane_split_install_web_page(DIR): the web page built in DIR (web.cmake) installed in web/ beside
# the README, for the zip and the .tar.gz: a page that runs from the unpacked folder too.
function(lane_split_install_web_page dir)
  install(FILES ${dir}/index.html ${dir}/page.js ${dir}/lane_split.js DESTINATION ${CMAKE_INSTALL_DOCDIR}/web)
endfunction()
set(LANE_SPLIT_WEB_PAGE_DIR "" CACHE PATH "A web page built already (its web folder), installed beside the tools")
if(LANE_SPLIT_WEB_PAGE_DIR)
  lane_split_install_web_page(${LANE_SPLIT_WEB_PAGE_DIR})
endif()

# lane_split_add_web_page(NAME): the web page built beside this build with the web preset, in
# build-dir/web-page, where Emscripten is found, and installed with the tools; the Windows build
# beside this one installs it too. LANE_SPLIT_WEB_PAGE is then the folder of the built page.
function(lane_split_add_web_page name)
  find_program(EMCC emcc)
  if(NOT EMCC)
    return()
  endif()
  set(binary_dir ${CMAKE_BINARY_DIR}/web-page)
  include(ExternalProject)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CONFIGURE_COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} --preset web -B ${binary_dir}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${binary_dir} -j 2
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  lane_split_install_web_page(${binary_dir}/web)
  set(LANE_SPLIT_WEB_PAGE ${binary_dir}/web PARENT_SCOPE)
endfunction()
