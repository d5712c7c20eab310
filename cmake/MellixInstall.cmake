# What `cmake --install` puts into a prefix: the versioned library with its
# link, the public headers, a pkg-config file and a CMake package, beside the
# programs that each folder installs itself.
include(CMakePackageConfigHelpers)

install(TARGETS mellix LIBRARY DESTINATION lib NAMELINK_COMPONENT Development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/mellix DESTINATION include FILES_MATCHING PATTERN "*.h")

configure_file(${CMAKE_SOURCE_DIR}/cmake/mellix.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/mellix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/mellix.pc DESTINATION lib/pkgconfig)

configure_file(${CMAKE_SOURCE_DIR}/cmake/MellixConfig.cmake.in ${CMAKE_BINARY_DIR}/cmake/MellixConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/MellixConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/MellixConfig.cmake ${CMAKE_BINARY_DIR}/cmake/MellixConfigVersion.cmake
        DESTINATION lib/cmake/Mellix)
