# Installing and packaging. The programs and the files they look for beside themselves share one
# program folder (lib/ferrovane), and the commands are symbolic links onto PATH: the programs
# find their folder through the link, so "next to the program" holds installed too.
include(GNUInstallDirs)

# Installing takes what is built; it does not build "all" first, so packaging a build that has
# just passed its tests compiles nothing again (scripts/package builds before it packages).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(FVN_INSTALL_PROGRAMDIR lib/ferrovane CACHE STRING "The program folder, relative to the prefix")
set(FVN_PROGRAM_DIR ${CMAKE_INSTALL_PREFIX}/${FVN_INSTALL_PROGRAMDIR})
set(FVN_CONFIG_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/ferrovane)
set(FVN_SYSTEMD_UNITDIR "" CACHE PATH "Where the systemd units go (empty: by the prefix)")
set(fvn_unitdir ${FVN_SYSTEMD_UNITDIR})
if(NOT fvn_unitdir AND CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # Debian 12 keeps the units of packages in /lib/systemd/system.
  set(fvn_unitdir /lib/systemd/system)
elseif(NOT fvn_unitdir)
  set(fvn_unitdir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
endif()
set(FVN_ICON_SIZES 16 22 24 32 48 64 128 256)

add_subdirectory(packaging)
set(fvn_packaging_out ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS fvnwriter fvnscan fvn RUNTIME DESTINATION ${FVN_INSTALL_PROGRAMDIR})
install(FILES src/writer/license.txt src/writer/fvnwriter.html DESTINATION ${FVN_INSTALL_PROGRAMDIR})
install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/ferrovane-launch ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/ferrovane-remark
        DESTINATION ${FVN_INSTALL_PROGRAMDIR})

# The commands on PATH: relative links, so the tree can be installed under any prefix or DESTDIR.
file(RELATIVE_PATH fvn_bin_to_programs /${CMAKE_INSTALL_BINDIR} /${FVN_INSTALL_PROGRAMDIR})
file(MAKE_DIRECTORY ${fvn_packaging_out}/links)
foreach(program fvnwriter fvnscan fvn)
  file(CREATE_LINK ${fvn_bin_to_programs}/${program} ${fvn_packaging_out}/links/${program} SYMBOLIC)
  install(FILES ${fvn_packaging_out}/links/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

foreach(id example.ferrovane.Ferrovane example.ferrovane.Diskloupe)
  install(FILES ${fvn_packaging_out}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/icons/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN LISTS FVN_ICON_SIZES)
    install(FILES ${fvn_packaging_out}/icons/${size}x${size}/${id}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()
install(FILES packaging/example.ferrovane.Ferrovane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${fvn_packaging_out}/example.ferrovane.Ferrovane.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${fvn_packaging_out}/man/fvn.1.gz ${fvn_packaging_out}/man/fvnwriter.1.gz ${fvn_packaging_out}/man/fvnscan.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/completion/fvn DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${fvn_packaging_out}/ferrovane-remark.service packaging/systemd/ferrovane-remark.timer
        DESTINATION ${fvn_unitdir})
install(FILES packaging/drives DESTINATION ${FVN_CONFIG_DIR})
install(FILES packaging/copyright ${fvn_packaging_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ferrovane)

# The Debian package, made by CPack from this very build (scripts/package): the tests' build is
# packaged as it is, with nothing compiled a second time, which debhelper's own build would do.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrovane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillmore)
set(CPACK_PACKAGE_CONTACT "Quillmore <packages@ferrovane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mark your drives with your name, so a stolen disk can be proved yours")
# CPack puts the summary first and indents these lines, with " ." for the empty one.
set(CPACK_PACKAGE_DESCRIPTION
"Ferrovane writes a watermark, as a rule the owner's name and contact
details, repeated end to end over the whole free space of the chosen drives.
It does so through temporary files that fill the free space and are deleted
again, so the released blocks keep the text; existing files are not touched.
Whoever later reads the raw disk finds the owner's text.

The package holds the wizard (fvnwriter), the disk inspector Ferrovane
Diskloupe (fvnscan) and the command-line companion fvn, with a weekly
timer, shipped disabled, that marks listed drives again.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://ferrovane.example/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows need a platform plugin (xcb; wayland for a user's own session), pkexec and xhost
# the launcher.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, qt6-qpa-plugins, qt6-wayland, x11-xserver-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-liberation")
# The maintainer scripts look after the weekly timer as Debian's systemd helpers do.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${fvn_packaging_out}/conffiles
    ${PROJECT_SOURCE_DIR}/packaging/maintscripts/postinst ${PROJECT_SOURCE_DIR}/packaging/maintscripts/prerm
    ${PROJECT_SOURCE_DIR}/packaging/maintscripts/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebInstalledSize.cmake)
include(CPack)
