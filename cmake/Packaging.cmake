# Debian packages made by CPack (`cmake --build build --target package`):
#   vantor-coins        the station, its language files, the desktop and
#                       autostart entries, the supervisor and its user unit;
#   vantor-coins-tools  the simulators for test benches.
# Included before the folders, so their install rules fall into the station's
# component unless they name another.

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME station)

if(NOT WIN32)
  install(PROGRAMS packaging/vantor-coins-supervisor DESTINATION bin)
  install(FILES packaging/vantor-coins.desktop DESTINATION share/applications)
  # Only into the package: a plain `cmake --install` writes nothing outside its prefix.
  install(FILES packaging/vantor-coins-autostart.desktop DESTINATION /etc/xdg/autostart
          RENAME vantor-coins.desktop COMPONENT autostart EXCLUDE_FROM_ALL)
  install(FILES packaging/vantor-coins.service DESTINATION lib/systemd/user)
  install(FILES README.md DESTINATION share/doc/vantor-coins)
endif()

# The simulators exist only once every folder has been read.
function(vantor_install_tools)
  foreach(tool suite-sim acceptor-sim card-sim)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION bin COMPONENT tools)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL vantor_install_tools)

# The Debian packages only; Windows installs with `cmake --install`.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantor-coins)
set(CPACK_PACKAGE_VENDOR Zavorin)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(VANTOR_PACKAGE_MAINTAINER "Zavorin <support@zavorin.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Library dependencies (Qt 6, PC/SC, CUPS) are read from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL station autostart tools)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)

set(CPACK_DEBIAN_STATION_PACKAGE_NAME vantor-coins)
set(CPACK_DEBIAN_STATION_DESCRIPTION
    "Coin-operated recharge station of an internet point
Customers log in by password or smart card, feed coins into a ccTalk coin
acceptor and see their credit on the suite server; printed jobs are charged.
Starts at logon under a supervisor that starts it again after a crash.")
set(CPACK_DEBIAN_STATION_PACKAGE_DEPENDS "cups-client")
set(CPACK_DEBIAN_STATION_PACKAGE_RECOMMENDS "pcscd")
set(CPACK_DEBIAN_STATION_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/../packaging/conffiles")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vantor-coins-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "Test bench for the Vantor Coins station
The suite server simulator, the ccTalk coin acceptor emulator and the
virtual smart card (for pcscd's vpcd reader driver).")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "pcscd, vsmartcard-vpcd")

include(CPack)
# One package per group: the autostart entry goes with the station.
cpack_add_component(station GROUP station)
cpack_add_component(autostart GROUP station)
cpack_add_component(tools GROUP tools)
