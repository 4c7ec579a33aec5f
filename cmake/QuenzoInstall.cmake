# The installed layout, under CMAKE_INSTALL_PREFIX (GNUInstallDirs):
#   bin/quenzo                          the program
#   <libdir>/quenzo/quenzo-gui.so       the editor's module
#   share/quenzo/                       the data folder (templates, icons, ...)
#   share/locale/<lang>/LC_MESSAGES/    message catalogs (po/)
#   share/icons/hicolor/, share/applications/, share/metainfo/,
#   share/mime/packages/, share/man/man1/, share/doc/quenzo/
# The program finds its module, data and catalogs from its own location, so
# a tree installed under any prefix (or DESTDIR) runs as it lies; in the
# build folder they lie beside it instead.
include(GNUInstallDirs)

# From the program's folder to the others, as installed.
function(_quenzo_relative_to_bindir var folder)
  file(RELATIVE_PATH _relative "${CMAKE_INSTALL_FULL_BINDIR}" "${folder}")
  set(${var} "${_relative}" PARENT_SCOPE)
endfunction()
_quenzo_relative_to_bindir(QUENZO_BINDIR_TO_MODULEDIR "${CMAKE_INSTALL_FULL_LIBDIR}/quenzo")
_quenzo_relative_to_bindir(QUENZO_BINDIR_TO_DATADIR "${CMAKE_INSTALL_FULL_DATADIR}")
_quenzo_relative_to_bindir(QUENZO_BINDIR_TO_LOCALEDIR "${CMAKE_INSTALL_FULL_LOCALEDIR}")
target_compile_definitions(quenzo_main PRIVATE
  QUENZO_BINDIR_TO_MODULEDIR="${QUENZO_BINDIR_TO_MODULEDIR}"
  QUENZO_BINDIR_TO_DATADIR="${QUENZO_BINDIR_TO_DATADIR}"
  QUENZO_BINDIR_TO_LOCALEDIR="${QUENZO_BINDIR_TO_LOCALEDIR}")

install(TARGETS quenzo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(TARGET quenzo_gui_module)
  install(TARGETS quenzo_gui_module LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/quenzo")
endif()
install(DIRECTORY "${CMAKE_SOURCE_DIR}/data/" DESTINATION "${CMAKE_INSTALL_DATADIR}/quenzo")

# The application icon, named after the application id, in the sizes the
# desktop asks for; the window list's sizes are the hand-made 16 to 48.
foreach(_size 16 32 48 64 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/icons/quenzo${_size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
          RENAME org.quenzo.Quenzo.png)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/icons/org.quenzo.Quenzo.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

set(_desktop "${CMAKE_SOURCE_DIR}/desktop")
install(FILES "${_desktop}/org.quenzo.Quenzo.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_desktop}/org.quenzo.Quenzo.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${_desktop}/org.quenzo.Quenzo.mime.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/mime/packages"
        RENAME org.quenzo.Quenzo.xml)
install(FILES "${CMAKE_SOURCE_DIR}/LICENSE" "${CMAKE_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The manual page, from the help text of the program just built.
set(_manpage "${CMAKE_BINARY_DIR}/quenzo.1")
add_custom_command(
  OUTPUT "${_manpage}"
  COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:quenzo>" "-DVERSION=${PROJECT_VERSION}"
          "-DOUTPUT=${_manpage}" "-DHOME_DIR=${CMAKE_BINARY_DIR}/manpage-home" -P "${_desktop}/quenzo-man.cmake"
  DEPENDS quenzo "${_desktop}/quenzo-man.cmake"
  COMMENT "Writing the manual page quenzo.1"
  VERBATIM)
add_custom_target(quenzo_manpage ALL DEPENDS "${_manpage}")
install(FILES "${_manpage}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
