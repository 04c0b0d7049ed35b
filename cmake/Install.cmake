# Install rules. The installed tree keeps the build tree's rule that libraries loaded by
# absolute path lie beside the module that loads them: every shared library of the project
# goes to one folder (lib/), the programs to bin/ with lib/ as their run path.
#
#   PREFIX/bin/                seal_file render_page scripthost regsvr setvola vantor
#   PREFIX/lib/                the project's shared libraries: kernel, certificate library, controls
#   PREFIX/include/vemo/       orbisk/orbisk.h (kernel exports), cryptane.h (certificate library)
#   PREFIX/share/doc/Vemo/     README.md and docs/
#
# A control is registered from its installed path: `PREFIX/bin/regsvr PREFIX/lib/libTessarin.so`.

# Shared libraries of the deliverables' folders (test, benchmark and fuzzing folders excluded).
function(_vemo_collect_shared dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vemo_collect_shared(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(_vemo_install_libs "")
foreach(dir IN LISTS VEMO_SUBDIRS)
  if(dir MATCHES "^(tests|bench|fuzz)$" OR NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    continue()
  endif()
  _vemo_collect_shared(${CMAKE_SOURCE_DIR}/${dir} libs)
  list(APPEND _vemo_install_libs ${libs})
endforeach()

# A library finds the others beside it; a program finds them in ../lib.
set_target_properties(${_vemo_install_libs} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${_vemo_install_libs}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(_vemo_programs "")
foreach(p IN ITEMS seal_file render_page scripthost regsvr setvola vantor)
  if(TARGET ${p})
    list(APPEND _vemo_programs ${p})
  endif()
endforeach()
file(RELATIVE_PATH _vemo_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(${_vemo_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${_vemo_bin_to_lib}")
install(TARGETS ${_vemo_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_SOURCE_DIR}/kernel/include/orbisk/orbisk.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vemo/orbisk)
install(FILES ${CMAKE_SOURCE_DIR}/platform/cryptane/include/cryptane.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vemo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
