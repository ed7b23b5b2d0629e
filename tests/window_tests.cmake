# Tests of the window, on the offscreen platform.
morlidan_add_test(tst_window GUI SOURCES tst_window.cpp LIBS morlidan_window)
morlidan_add_test(tst_commands GUI SOURCES tst_commands.cpp LIBS morlidan_window)
target_compile_definitions(tst_window PRIVATE MORLIDAN_JET_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/jet")
morlidan_add_test(tst_server GUI SOURCES tst_server.cpp LIBS morlidan_window)
morlidan_uses_server(tst_server)
target_compile_definitions(tst_server PRIVATE MORLIDAN_NEWDB="$<TARGET_FILE:morlidan-newdb>")
add_dependencies(tst_server morlidan-newdb)

# The same windows once more as a user's desktop may have them: the window
# grows with the screen's scale, with its fonts' DPI, and with the desktop's
# font as a platform theme sets it (qt6ct's settings, 12 pt), so that every
# caption is whole and every click and key lands as at the design's size.
set(MORLIDAN_QT6CT_HOME "${CMAKE_CURRENT_BINARY_DIR}/desktop-12pt")
file(WRITE "${MORLIDAN_QT6CT_HOME}/qt6ct/qt6ct.conf"
     "[Appearance]\nstyle=Fusion\n\n[Fonts]\ngeneral=\"Sans Serif,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
     "fixed=\"Monospace,12,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n")
foreach(test tst_window tst_commands)
  add_test(NAME ${test}_scaled COMMAND ${test})
  set_tests_properties(${test}_scaled PROPERTIES LABELS "unit;gui"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=1.5")
  add_test(NAME ${test}_desktop_font COMMAND ${test})
  set_tests_properties(${test}_desktop_font PROPERTIES LABELS "unit;gui"
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_PLATFORMTHEME=qt6ct;XDG_CONFIG_HOME=${MORLIDAN_QT6CT_HOME}")
endforeach()
add_test(NAME tst_window_large_font COMMAND tst_window captionsFitTheirControls layoutFollowsTheDesign)
set_tests_properties(tst_window_large_font PROPERTIES LABELS "unit;gui"
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_HIGHDPI_SCALING=0;QT_FONT_DPI=144")
