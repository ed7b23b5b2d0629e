# Tests of the window, on the offscreen platform.
morlidan_add_test(tst_window GUI SOURCES tst_window.cpp LIBS morlidan_window)
morlidan_add_test(tst_commands GUI SOURCES tst_commands.cpp LIBS morlidan_window)
target_compile_definitions(tst_window PRIVATE MORLIDAN_JET_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/jet")
morlidan_add_test(tst_server GUI SOURCES tst_server.cpp LIBS morlidan_window)
morlidan_uses_server(tst_server)
