# The desktop's view of the game, installed where the window is built: the
# menu entry, the icon in the hicolor theme and the AppStream data.
if(NOT TARGET desktop_images)
  return()
endif()

# The entry names the program by its path, since the menu's PATH may lack
# /usr/games; the path is known only when installing (--prefix).
set(desktop_entry ${KAMREL_DESKTOP_DIR}/kamrel.desktop)
install(CODE "
  set(KAMREL_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kamrel\")
  configure_file(${PROJECT_SOURCE_DIR}/data/kamrel.desktop.in ${desktop_entry} @ONLY)")
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)

foreach(size ${KAMREL_ICON_SIZES})
  install(FILES ${KAMREL_DESKTOP_DIR}/icons/${size}x${size}/apps/kamrel.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

set(KAMREL_METAINFO ${KAMREL_DESKTOP_DIR}/${KAMREL_APP_ID}.metainfo.xml)
configure_file(data/kamrel.metainfo.xml.in ${KAMREL_METAINFO} @ONLY)
install(FILES ${KAMREL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
