# Windows tree: tests run under Wine, in a prefix that lives in this tree.
set(QELMO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
               GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QELMO_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QELMO_WINE_RUN})

# Every Wine test requires the fixture "wine": the prefix is brought up
# before the first and its wineserver ended after the last, pass or fail.
add_test(NAME wine_prefix_up
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh up ${QELMO_WINEPREFIX})
set_tests_properties(wine_prefix_up PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine_prefix_down
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh down ${QELMO_WINEPREFIX})
set_tests_properties(wine_prefix_down PROPERTIES FIXTURES_CLEANUP wine)
