# The Windows release: one zip, KORVAVorAdf-<version>-win32.zip, holding one folder with
# the instrument, its pictures, font and icon (KORVA_PICTURE_FILES), a sample configuration,
# README.txt, the licences, two .bat files for the usual bridge commands, the guides under
# docs\, and under tools\ the simulator stand-in, korva-bridge and FlightGear's protocol
# file for it. Every text file gets Windows line ends (CR LF), so that any editor, old
# Notepad included, shows its lines. All three programs carry a version resource.

# The tools' version resources (the instrument's is app/KORVAVorAdf.rc.in).
foreach(_tool simstandin korva-bridge)
  if(_tool STREQUAL "simstandin")
    set(KORVA_TOOL_DESCRIPTION "KORVA VOR/ADF simulator stand-in")
  else()
    set(KORVA_TOOL_DESCRIPTION "KORVA VOR/ADF bridge from X-Plane, FlightGear or FSUIPC")
  endif()
  set(KORVA_TOOL_NAME ${_tool})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/ToolVersion.rc.in ${CMAKE_BINARY_DIR}/${_tool}.rc @ONLY)
  target_sources(${_tool} PRIVATE ${CMAKE_BINARY_DIR}/${_tool}.rc)
endforeach()

install(TARGETS KORVAVorAdf RUNTIME DESTINATION .)
set(_pictures)
foreach(_name ${KORVA_PICTURE_FILES})
  list(APPEND _pictures ${CMAKE_BINARY_DIR}/run/${_name})
endforeach()
install(FILES ${_pictures} DESTINATION .)
install(TARGETS simstandin korva-bridge RUNTIME DESTINATION tools)

# Text files, with CR LF line ends, by their place in the zip.
set(_texts
  "packaging/KORVAVorAdf.INI=KORVAVorAdf.INI"
  "packaging/LICENCES.txt=LICENCES.txt"
  "packaging/windows/README.txt=README.txt"
  "packaging/windows/bridge-demo.bat=bridge-demo.bat"
  "packaging/windows/bridge-second-pc.bat=bridge-second-pc.bat"
  "docs/user-guide.md=docs/user-guide.md"
  "docs/data-server.md=docs/data-server.md"
  "docs/link-transport.md=docs/link-transport.md"
  "bridge/korva.xml=tools/korva.xml")
set(_windows_texts)
foreach(_pair ${_texts})
  string(REPLACE "=" ";" _pair "${_pair}")
  list(GET _pair 0 _source)
  list(GET _pair 1 _target)
  set(_output ${CMAKE_BINARY_DIR}/windows-texts/${_target})
  add_custom_command(
    OUTPUT ${_output}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${_source} -DOUT=${_output}
            -P ${CMAKE_CURRENT_LIST_DIR}/CrLf.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${_source} ${CMAKE_CURRENT_LIST_DIR}/CrLf.cmake
    VERBATIM)
  list(APPEND _windows_texts ${_output})
  get_filename_component(_folder ${_target} DIRECTORY)
  if(NOT _folder)
    set(_folder .)
  endif()
  install(FILES ${_output} DESTINATION ${_folder})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${_windows_texts})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME KORVAVorAdf)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME KORVAVorAdf-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VOR/ADF bearing indicator for desktop flight simulators")
include(CPack)
