# Debian's flags for a program it ships, from dpkg-buildflags with every hardening feature on:
# the stack protector and stack-clash protection, fortified C library calls, format-string
# checks, control-flow protection, and relocations read-only and bound at start. The builds
# that make packages take it right after project() (-DCMAKE_PROJECT_INCLUDE=<this file>, as
# tools/package and tools/test-all do); the optimisation level stays the build type's, and
# the source paths stay as they are (the tests find their files through them).
find_program(MOKU_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
function(moku_debian_flags name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
            "DEB_${name}_MAINT_STRIP=-g -O2" ${MOKU_DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
moku_debian_flags(CPPFLAGS moku_cppflags)
moku_debian_flags(CFLAGS moku_cflags)
moku_debian_flags(CXXFLAGS moku_cxxflags)
moku_debian_flags(LDFLAGS moku_ldflags)
string(APPEND CMAKE_C_FLAGS " ${moku_cppflags} ${moku_cflags}")
string(APPEND CMAKE_CXX_FLAGS " ${moku_cppflags} ${moku_cxxflags}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${moku_ldflags}")
endforeach()
