# Tests of the window, on the offscreen platform.
morlidan_add_test(tst_window GUI SOURCES tst_window.cpp LIBS morlidan_window)
# The same window with a larger desktop font at the same pixel scale: its
# layout grows with the text, so nothing is cut.
add_test(NAME tst_window_large_font COMMAND tst_window captionsFitTheirControls)
set_tests_properties(tst_window_large_font PROPERTIES LABELS "unit;gui"
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_HIGHDPI_SCALING=0;QT_FONT_DPI=144")
morlidan_add_test(tst_commands GUI SOURCES tst_commands.cpp LIBS morlidan_window)
target_compile_definitions(tst_window PRIVATE MORLIDAN_JET_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/jet")
morlidan_add_test(tst_server GUI SOURCES tst_server.cpp LIBS morlidan_window)
morlidan_uses_server(tst_server)
target_compile_definitions(tst_server PRIVATE MORLIDAN_NEWDB="$<TARGET_FILE:morlidan-newdb>")
add_dependencies(tst_server morlidan-newdb)
