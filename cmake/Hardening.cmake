# The distribution's hardening flags (stack protector, fortified functions, read-only
# relocations bound at start), asked of dpkg-buildflags with every hardening feature on, for
# the Debian package and every other Linux build, so that the tests run what users install.
# Its optimisation and debug flags are left to the build type. Left out where they do not
# belong: sanitizer and fuzz builds (their own instrumentation), Debug builds (fortified
# functions need optimisation), Windows builds, and machines without dpkg-buildflags.
option(KORVA_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)

if(KORVA_HARDENING AND NOT WIN32 AND NOT KORVA_SANITIZE AND NOT KORVA_FUZZ
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(KORVA_DPKG_BUILDFLAGS dpkg-buildflags)
  if(KORVA_DPKG_BUILDFLAGS)
    # The flags of the machine the programs are built for (arm64 in a cross build).
    set(_host_arch)
    if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
      set(_host_arch DEB_HOST_ARCH=arm64)
    endif()
    set(_hardening_flags)
    foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${_host_arch}
                ${KORVA_DPKG_BUILDFLAGS} --get ${_kind}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE _flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _result)
      if(NOT _result EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed")
      endif()
      separate_arguments(_flags UNIX_COMMAND "${_flags}")
      list(FILTER _flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
      if(_kind STREQUAL "LDFLAGS")
        add_link_options(${_flags})
      else()
        add_compile_options(${_flags})
      endif()
      list(APPEND _hardening_flags ${_flags})
    endforeach()
    list(REMOVE_DUPLICATES _hardening_flags)
    message(STATUS "Hardening flags: ${_hardening_flags}")
  endif()
endif()
