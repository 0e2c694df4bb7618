# Debian packages (scripts/package OUTDIR): the game, and each server with a systemd unit that
# runs it as a user of its own, its settings in /etc/pendrix and a secret made at install.
set(PENDRIX_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(pack_out ${CMAKE_BINARY_DIR}/packaging)
include(GNUInstallDirs)

# Each package carries the copyright file and the changelog, compressed as Debian wants them
# (gzip -9n: no name or time in the header, so the same bytes on every build).
find_program(PENDRIX_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${pack_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pack_out}
  COMMAND ${PENDRIX_GZIP} -9nc ${PENDRIX_PACKAGING}/changelog > ${pack_out}/changelog.gz
  DEPENDS ${PENDRIX_PACKAGING}/changelog)
add_custom_target(pendrix_changelog ALL DEPENDS ${pack_out}/changelog.gz)

function(pendrix_package_docs component package)
  install(FILES ${PENDRIX_PACKAGING}/copyright ${pack_out}/changelog.gz
          DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()

# The game.
install(TARGETS pendrix pendrix-bot RUNTIME DESTINATION games COMPONENT game)
install(DIRECTORY ${PENDRIX_SOUND_DIR}/ DESTINATION share/pendrix/sounds COMPONENT game
        FILES_MATCHING PATTERN "*.wav" PATTERN "SOURCES.md")
install(FILES ${PENDRIX_PACKAGING}/game/pendrix.desktop DESTINATION share/applications
        COMPONENT game)
foreach(size IN LISTS PENDRIX_ICON_SIZES)
  install(FILES ${PENDRIX_ICON_DIR}/pendrix-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME pendrix.png COMPONENT game)
endforeach()
pendrix_package_docs(game pendrix)

# The servers: program, unit, settings (a conffile), maintainer scripts.
function(pendrix_server component user secret state)
  set(package pendrix-${component})
  install(TARGETS ${package} RUNTIME DESTINATION bin COMPONENT ${component})
  install(FILES ${PENDRIX_PACKAGING}/${component}/${package}.service
          DESTINATION /lib/systemd/system COMPONENT ${component})
  install(FILES ${PENDRIX_PACKAGING}/${component}/${component}.conf DESTINATION /etc/pendrix
          COMPONENT ${component})
  pendrix_package_docs(${component} ${package})
  set(dir ${pack_out}/${component})
  set(USER ${user})
  set(SECRET ${secret})
  set(STATE ${state})
  if(state)
    set(HOME ${state})
  else()
    set(HOME /nonexistent)
  endif()
  configure_file(${PENDRIX_PACKAGING}/server-postinst.in ${dir}/postinst @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  configure_file(${PENDRIX_PACKAGING}/server-postrm.in ${dir}/postrm @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  file(WRITE ${dir}/conffiles "/etc/pendrix/${component}.conf\n")
  string(TOUPPER ${component} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA ${dir}/postinst ${dir}/postrm ${dir}/conffiles
      PARENT_SCOPE)
endfunction()
pendrix_server(relay pendrix-relay ticket.secret "")
pendrix_server(api pendrix-api api.secret /var/lib/pendrix-api)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pendrix)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Pendrix developers <maintainers@pendrix.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game relay api)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://pendrix.example/)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME pendrix)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-noto-color-emoji")
set(CPACK_COMPONENT_GAME_DESCRIPTION "multiplayer draw-and-guess game
Players take turns drawing a word while the others guess it, in rooms
online, with voice chat and a leaderboard. Includes pendrix-bot, headless
players that fill rooms and play whole games.")

set(CPACK_DEBIAN_RELAY_PACKAGE_NAME pendrix-relay)
set(CPACK_DEBIAN_RELAY_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RELAY_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_RELAY_DESCRIPTION "realtime relay of the Pendrix game
Rooms, lobby, remote calls, state streams and voice rooms of the game, over
WebSocket (and TLS). Nodes share one room directory in Redis, directly or
through Redis Sentinel. Runs as a systemd service under a user of its own.")

set(CPACK_DEBIAN_API_PACKAGE_NAME pendrix-api)
set(CPACK_DEBIAN_API_PACKAGE_SECTION net)
set(CPACK_DEBIAN_API_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_API_DESCRIPTION "web service of the Pendrix game
Accounts bound to a device, lifetime scores, the leaderboard and the word
lists, as HTTP/JSON, on SQLite or PostgreSQL. Runs as a systemd service under
a user of its own.")
include(CPack)
