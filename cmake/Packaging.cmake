# The installed layout and the Debian package (scripts/package.sh builds it with cpack).
include(GNUInstallDirs)

# The example's files beside the programs in the build tree, where the portable layout keeps them (and beside the
# test programs, whose home screen offers it too).
add_custom_target(example_files
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/packaging/example $<TARGET_FILE_DIR:tarnis>/example
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/packaging/example ${CMAKE_BINARY_DIR}/tests/example
  COMMENT "Copying the example task and page" VERBATIM)
add_dependencies(tarnis example_files)
add_dependencies(tarnis-run example_files)

install(TARGETS tarnis tarnis-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/linux/tarnis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES packaging/icons/tarnis-${size}.png RENAME tarnis.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES packaging/icons/tarnis.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The programs look for "../share/tarnis" beside themselves: it tells an installed copy from a portable one.
install(DIRECTORY packaging/example/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnis/example)

# cpack installs only what the rules above name; building everything first (tests, benchmarks) is left to the
# caller, which builds the two programs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tarnis")
set(CPACK_PACKAGE_CONTACT "Tarnis developers <tarnis@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Design and run data-collection workflows on a canvas")
set(CPACK_PACKAGE_DESCRIPTION "Nodes on a diagram canvas, joined by links, drive an embedded web view, call HTTP\n\
APIs, ask a language model, compute and write data tables. Includes the headless\nrunner tarnis-run.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The shared libraries (Qt, WebEngine, SpiderMonkey, libsodium, ...) come from dpkg-shlibdeps; what is loaded at run
# time is named here: the web engine's helper process and the CJK font the screens are drawn in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6webenginecore6-bin, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
include(CPack)
