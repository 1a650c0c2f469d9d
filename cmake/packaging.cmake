# Installation and the Debian packages.
#
# Two components, two packages: `cli` becomes the package zxferry (the terminal programs,
# the zxferry command, the templates, the sample archive, the manual pages and the shell
# completion; no window, so no SDL), `view` becomes zxferry-view (the programs named in
# ZX_VIEW_PROGRAMS, which open a window through SDL). Each zx_program installs itself into
# its component. Build the packages with `cpack` in the build directory.

set(ZX_DOC_CLI ${CMAKE_INSTALL_DATAROOTDIR}/doc/zxferry)
set(ZX_DOC_VIEW ${CMAKE_INSTALL_DATAROOTDIR}/doc/zxferry-view)

# The templates the programs read, and the sample archive of the demonstration journey.
file(GLOB zx_templates ${PROJECT_SOURCE_DIR}/data/*.bm ${PROJECT_SOURCE_DIR}/data/*.hdr)
install(FILES ${zx_templates} DESTINATION ${CMAKE_INSTALL_DATADIR}/zxferry/templates COMPONENT cli)
install(FILES "${PROJECT_SOURCE_DIR}/data/samples/journey.$Z" DESTINATION ${ZX_DOC_CLI}/examples COMPONENT cli)

# Manual pages, gzipped without a name or time stamp so that every build gives the same
# bytes. A page goes with its program's package.
set(zx_page_dir ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${zx_page_dir})
file(GLOB zx_manual_pages ${PROJECT_SOURCE_DIR}/man/*.1)
set(zx_gzipped_pages "")
foreach(page ${zx_manual_pages})
  get_filename_component(program ${page} NAME_WE)
  set(gz ${zx_page_dir}/${program}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND gzip -n -9 -c ${page} > ${gz}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND zx_gzipped_pages ${gz})
  if(program IN_LIST ZX_VIEW_PROGRAMS)
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT view)
  else()
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
  endif()
endforeach()

# Shell completion for the zxferry command, where bash-completion and zsh look for it.
install(FILES ${PROJECT_SOURCE_DIR}/completion/zxferry.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zxferry COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_zxferry
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT cli)

# Every package carries the licence in Debian's copyright format and its changelog.
set(ZX_DEB_RELEASE 1)
set(ZX_DEB_VERSION ${PROJECT_VERSION}-${ZX_DEB_RELEASE})
set(zx_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${zx_changelog} @ONLY)
add_custom_command(OUTPUT ${zx_changelog}.gz
  COMMAND gzip -n -9 -c ${zx_changelog} > ${zx_changelog}.gz
  DEPENDS ${zx_changelog}
  VERBATIM)
add_custom_target(zx_package_files ALL DEPENDS ${zx_gzipped_pages} ${zx_changelog}.gz)
foreach(component cli view)
  if(component STREQUAL cli)
    set(doc ${ZX_DOC_CLI})
  else()
    set(doc ${ZX_DOC_VIEW})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${zx_changelog}.gz
    DESTINATION ${doc} COMPONENT ${component})
endforeach()
# Lintian overrides, each with the reason beside it, for the Debian packages only: CPack
# installs each component by name, which takes these, while a plain `cmake --install`
# leaves them out.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/zxferry
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT cli EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/zxferry-view
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT view EXCLUDE_FROM_ALL)

# The Debian packages.
set(CPACK_PACKAGE_NAME zxferry)
set(CPACK_PACKAGE_VENDOR zxferry)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "zxferry maintainers <zxferry@users.noreply.github.com>")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it in front of each package's
# description, whose first line is already that package's own synopsis.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli view)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip_package.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME zxferry)
# bash-completion loads the completion that the package installs; without it, a minimal
# system completes only file names.
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "man-db, bash-completion")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS zxferry-view)
set(CPACK_DEBIAN_CLI_DESCRIPTION "Converters between ZX Spectrum tape, disk, archive and picture formats
zxferry moves ZX Spectrum software and pictures between the forms that
emulators, PC users and real Spectrum hardware keep them in: TAP and TZX
tapes, TR-DOS disk images (TRD, SCL and FDI), Hobeta files, compressed
Krattle archives, Spectrum screens and PC pictures, IS-DOS texts, and
physical TR-DOS diskettes in a PC floppy drive.

This package holds the zxferry command and the terminal programs of the
suite, their manual pages, templates and shell completion. Every output is
byte-exact, so results can be compared with emulators and other tools.")

set(CPACK_DEBIAN_VIEW_PACKAGE_NAME zxferry-view)
set(CPACK_DEBIAN_VIEW_PACKAGE_RECOMMENDS man-db)
set(CPACK_DEBIAN_VIEW_DESCRIPTION "ZX Spectrum picture tools of zxferry that open a window
zxferry moves ZX Spectrum software and pictures between the forms that
emulators, PC users and real Spectrum hardware keep them in.

This package holds the programs of the suite that open a window through
SDL: mosella, which turns PC pictures into Spectrum screens interactively,
and zxferry-view, which shows Spectrum screens and pictures for the
zxferry command's view subcommand and plays tapes on the sound device for
its play subcommand.")

include(CPack)
