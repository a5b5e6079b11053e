# The Debian package: the instrument in /usr/lib/korva-voradf, its launcher and korva-bridge
# in /usr/bin, the pictures and the launcher's sample INI in /usr/share/korva-voradf, a
# desktop entry and its icon, manual pages, and in /usr/share/doc/korva-voradf the package
# README, the guides, the sample INI under examples/, the copyright file (DEP-5) and the
# changelog. Built by `cpack -G DEB` in the build folder (scripts/package-deb.sh); a cross
# build for aarch64 makes the arm64 package, with the host's picture generator drawing.
include(GNUInstallDirs)
set(_packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(_doc share/doc/korva-voradf)

install(TARGETS KORVAVorAdf RUNTIME DESTINATION lib/korva-voradf)
install(PROGRAMS ${_packaging}/korva-voradf DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_packaging}/korva-voradf.desktop DESTINATION share/applications)

set(_pictures)
foreach(_name ${KORVA_PICTURE_FILES})
  list(APPEND _pictures ${CMAKE_BINARY_DIR}/run/${_name})
endforeach()
install(FILES ${_pictures} DESTINATION share/korva-voradf/pictures)
# The launcher copies it into a user's folder that has no configuration yet.
install(FILES ${_packaging}/KORVAVorAdf.INI DESTINATION share/korva-voradf)

# The desktop icon: the instrument itself, drawn by the picture generator.
if(CMAKE_CROSSCOMPILING)
  set(_picturegen ${KORVA_HOST_PICTUREGEN})
  set(_picturegen_dependency ${KORVA_HOST_PICTUREGEN})
else()
  set(_picturegen $<TARGET_FILE:picturegen>)
  set(_picturegen_dependency picturegen)
endif()
set(_icon ${CMAKE_BINARY_DIR}/korva-voradf.png)
add_custom_command(
  OUTPUT ${_icon}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          ${_picturegen} --preview ${_icon} 128 128 30 45 200
  DEPENDS ${_picturegen_dependency}
  VERBATIM)
add_custom_target(desktop_icon ALL DEPENDS ${_icon})
install(FILES ${_icon} DESTINATION share/icons/hicolor/128x128/apps)

# The changelog's newest entry names the version being built: a new version needs an entry.
file(STRINGS ${_packaging}/changelog _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^korva-voradf \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog starts with \"${_changelog_top}\", not version ${PROJECT_VERSION}")
endif()

# Manual pages (with the version filled in) and the changelog, compressed as Debian wants
# them: gzip -9, without the name and time of the uncompressed file.
set(_compressed)
foreach(_page korva-voradf.1 korva-bridge.1)
  configure_file(${_packaging}/${_page} ${CMAKE_BINARY_DIR}/man/${_page} @ONLY)
  list(APPEND _compressed ${CMAKE_BINARY_DIR}/man/${_page})
endforeach()
configure_file(${_packaging}/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)
list(APPEND _compressed ${CMAKE_BINARY_DIR}/doc/changelog)
set(_gzipped)
foreach(_file ${_compressed})
  add_custom_command(
    OUTPUT ${_file}.gz
    COMMAND gzip -9n -c ${_file} > ${_file}.gz
    DEPENDS ${_file}
    VERBATIM)
  list(APPEND _gzipped ${_file}.gz)
endforeach()
add_custom_target(package_documents ALL DEPENDS ${_gzipped})
install(FILES ${CMAKE_BINARY_DIR}/man/korva-voradf.1.gz ${CMAKE_BINARY_DIR}/man/korva-bridge.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${_packaging}/copyright ${_packaging}/README
              docs/user-guide.md docs/data-server.md docs/link-transport.md
        DESTINATION ${_doc})
install(FILES ${_packaging}/KORVAVorAdf.INI DESTINATION ${_doc}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korva-voradf)
set(CPACK_PACKAGE_VENDOR "KORVA")
set(CPACK_PACKAGE_CONTACT "KORVA VOR/ADF developers <packages@korva-voradf.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VOR/ADF bearing indicator for desktop flight simulators")
# Lines of the long description stay within 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[One OpenGL window shows the two-needle VOR/ADF bearing indicator (radio
 magnetic indicator) of a twin-turboprop airliner and follows the simulated
 aircraft. korva-bridge feeds it from X-Plane, FlightGear or a demo flight,
 through the FSUIPC link on the same computer or as a data server over TCP
 for instruments on other computers.]])
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stops the build when those dependencies cannot be computed.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageChecks.cmake)
# Messages that keep the instrument from starting are shown in the desktop's own dialog
# (zenity or kdialog), else in xmessage from the X11 utilities.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1-mesa-dri, zenity | kdialog | x11-utils")
# CPack would otherwise name the architecture of the machine that builds.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(_deb_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(_deb_arch arm64)
else()
  set(_deb_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_deb_arch})
set(CPACK_DEBIAN_FILE_NAME "KORVAVorAdf_${PROJECT_VERSION}_${_deb_arch}.deb")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
