# Read by cpack once for each generator it runs.
if(CPACK_GENERATOR STREQUAL "DEB")
    # without it the package would name none of the libraries it needs
    find_program(FILMS_SHLIBDEPS dpkg-shlibdeps)
    if(NOT FILMS_SHLIBDEPS)
        message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps (dpkg-dev) for its Depends")
    endif()
    # the installed copy with the Debian documents, staged for /usr, so that the desktop
    # entry names /usr/bin/films
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL Unspecified debian)
    set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_SET_DESTDIR ON)
    set(CPACK_INSTALL_PREFIX /usr)
endif()
