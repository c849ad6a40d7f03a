# Installs the show where Debian keeps such things, and packs it as a .deb with CPack:
#   bin/tavelune (the program with its data archive), bin/velmora (the toolkit),
#   share/tavelune/tavelune.mp3 (the soundtrack, found from the program's own place),
#   share/applications/tavelune.desktop and share/icons/hicolor/*/apps/tavelune.png (drawn by
#   velmora icon), share/doc/tavelune/README.md.
set(ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ICON_SIZES 48 128 256)
set(icon_files "")
foreach(size IN LISTS ICON_SIZES)
  set(icon ${ICON_DIR}/${size}x${size}/tavelune.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ICON_DIR}/${size}x${size}
    COMMAND $<TARGET_FILE:velmora> icon ${icon} ${size}
    DEPENDS velmora
    COMMENT "velmora icon: ${size}x${size}"
    VERBATIM)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${icon_files})

configure_file(${CMAKE_SOURCE_DIR}/cmake/tavelune.desktop.in ${CMAKE_BINARY_DIR}/tavelune.desktop @ONLY)

# The packed program, not the bare one: its data travels inside it. Never stripped, which would
# cut the archive off its end.
install(PROGRAMS ${CMAKE_BINARY_DIR}/tavelune DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/tavelune.mp3 DESTINATION ${TAVELUNE_INSTALL_DATA_DIR})
install(FILES ${CMAKE_BINARY_DIR}/tavelune.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavelune)
set(CPACK_PACKAGE_VENDOR "tavelune")
set(CPACK_PACKAGE_CONTACT "tavelune developers <tavelune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time software-rendered audiovisual demo")
set(CPACK_PACKAGE_DESCRIPTION "tavelune - a tribute to orven tulke: fourteen effect scenes drawn in software \
into 320x200 frames of 16-bit colour, in step with 256 seconds of its own soundtrack. Comes with velmora, \
the toolkit that makes, packs and inspects the show's data.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# -video starts ffmpeg; velmora gen draws its text with the DejaVu fonts.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES OFF)
include(CPack)
