# Run by the install (cmake --install, a DESTDIR stage, the package's build)
# with the prefix the install goes to: writes the launcher and the desktop
# entry for it, and installs them with the default settings. Given:
# MORLIDAN_SOURCE_DIR, MORLIDAN_WORK_DIR, MORLIDAN_BINDIR, MORLIDAN_DATADIR,
# MORLIDAN_APP_FROM_BIN, MORLIDAN_APP_DIR, MORLIDAN_SYSCONFDIR,
# MORLIDAN_USER_FILES.

# Where the users' files go. Installed into the installing user's own home,
# the program's folder is theirs, and it keeps them beside itself; installed
# for the machine (a package, /usr, /usr/local, a stage), every user gets their
# own in the XDG folders, since they cannot write the program's folder.
set(files "${MORLIDAN_USER_FILES}")
if(files STREQUAL "AUTO")
  set(files XDG)
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT "$ENV{HOME}" STREQUAL "")
    file(REAL_PATH "$ENV{HOME}" home)
    file(REAL_PATH "${CMAKE_INSTALL_PREFIX}" prefix)
    string(FIND "${prefix}/" "${home}/" at)
    if(at EQUAL 0 AND NOT home STREQUAL "/")
      set(files BESIDE)
    endif()
  endif()
endif()
string(TOLOWER "${files}" MORLIDAN_LAUNCHER_FILES)
if(NOT MORLIDAN_LAUNCHER_FILES MATCHES "^(beside|xdg)$")
  message(FATAL_ERROR "MORLIDAN_USER_FILES is '${MORLIDAN_USER_FILES}': AUTO, BESIDE or XDG")
endif()

# The machine's settings folder, as GNUInstallDirs makes it of the prefix
# (/usr's is /etc).
if(IS_ABSOLUTE "${MORLIDAN_SYSCONFDIR}")
  set(MORLIDAN_SYSCONF_XDG "${MORLIDAN_SYSCONFDIR}/xdg")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/")
  set(MORLIDAN_SYSCONF_XDG "/${MORLIDAN_SYSCONFDIR}/xdg")
else()
  set(MORLIDAN_SYSCONF_XDG "${CMAKE_INSTALL_PREFIX}/${MORLIDAN_SYSCONFDIR}/xdg")
endif()

if(IS_ABSOLUTE "${MORLIDAN_BINDIR}")
  set(MORLIDAN_LAUNCHER "${MORLIDAN_BINDIR}/morlidan")
else()
  set(MORLIDAN_LAUNCHER "${CMAKE_INSTALL_PREFIX}/${MORLIDAN_BINDIR}/morlidan")
endif()
# Exec is a command line: a path with blanks or other reserved characters is
# quoted, with ", `, $ and \ escaped inside (and that \ doubled again, as every
# value of a desktop file is unescaped once more), and % written %%.
set(MORLIDAN_LAUNCHER_EXEC "${MORLIDAN_LAUNCHER}")
if(MORLIDAN_LAUNCHER_EXEC MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\\\\\1" MORLIDAN_LAUNCHER_EXEC "${MORLIDAN_LAUNCHER_EXEC}")
  set(MORLIDAN_LAUNCHER_EXEC "\"${MORLIDAN_LAUNCHER_EXEC}\"")
endif()
string(REPLACE "%" "%%" MORLIDAN_LAUNCHER_EXEC "${MORLIDAN_LAUNCHER_EXEC}")
# A folder of this install's own, removed afterwards: an install as root (to
# /usr/local, say) leaves nothing in the build folder that a later install by
# its owner could not write.
string(RANDOM LENGTH 12 token)
set(work "${MORLIDAN_WORK_DIR}-${token}")
configure_file("${MORLIDAN_SOURCE_DIR}/data/morlidan.sh.in" "${work}/morlidan" @ONLY)
configure_file("${MORLIDAN_SOURCE_DIR}/data/org.morlidan.Morlidan.desktop.in"
               "${work}/org.morlidan.Morlidan.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORLIDAN_BINDIR}" TYPE PROGRAM FILES "${work}/morlidan")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORLIDAN_DATADIR}/applications" TYPE FILE
     FILES "${work}/org.morlidan.Morlidan.desktop")
# The default settings: beside the program, or the machine's (a conffile of
# the package), which an administrator may change for every new user.
if(MORLIDAN_LAUNCHER_FILES STREQUAL "beside")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MORLIDAN_APP_DIR}" TYPE FILE
       FILES "${MORLIDAN_SOURCE_DIR}/data/AppConfig.ini" RENAME AppConfig.ini.default)
else()
  file(INSTALL DESTINATION "${MORLIDAN_SYSCONF_XDG}/morlidan" TYPE FILE FILES "${MORLIDAN_SOURCE_DIR}/data/AppConfig.ini")
endif()
file(REMOVE_RECURSE "${work}")
