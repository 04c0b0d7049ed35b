# Install rules. The installed tree keeps the build tree's rule that libraries loaded by
# absolute path lie beside the module that loads them: every shared library of the project
# goes to one folder (lib/), the programs to bin/ with lib/ as their run path.
#
#   PREFIX/bin/                seal_file render_page scripthost regsvr setvola vantor, and
#                              vemo-make-device (scripts/make-device.sh: makes a soft device)
#   PREFIX/lib/                the project's shared libraries: kernel, certificate library,
#                              controls; listdlls, which libPathwick.so runs from its own folder
#   PREFIX/include/vemo/       orbisk/orbisk.h (kernel exports), cryptane.h (certificate library)
#   PREFIX/share/doc/Vemo/     README.md, docs/ in its own layout, and the READMEs the pages
#                              link to (fuzz/, platform/com/, platform/cryptane/), so that every
#                              link between them works where they are installed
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

# The installer plug-in answers which programs hold a library by running listdlls from the
# folder it lies in; without it every answer would be "nobody".
if(TARGET Pathwick AND TARGET listdlls)
  install(TARGETS listdlls RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The device maker needs only openssl and python3; installed under a name of the project's own.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/make-device.sh
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME vemo-make-device)

# Documentation only (docs/tools/ holds the method reference's generator, a source): each page
# keeps its folder below share/doc/Vemo, as the links between the pages expect.
file(GLOB_RECURSE _vemo_doc_pages RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
list(APPEND _vemo_doc_pages README.md fuzz/README.md platform/com/README.md platform/cryptane/README.md)
foreach(page IN LISTS _vemo_doc_pages)
  get_filename_component(_vemo_doc_folder ${page} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${page} DESTINATION ${CMAKE_INSTALL_DOCDIR}/${_vemo_doc_folder})
endforeach()
