# What `cmake --install` puts in a prefix, and the release packages CPack
# makes of it: on Windows a zip of the two executables, README.txt (the
# user's guide as plain text), REFERENCE.txt (its detail) and LICENSE.txt;
# elsewhere a tarball of the usual prefix folders, with the man pages.
set(readme_source ${PROJECT_SOURCE_DIR}/README.md)
set(license_source ${PROJECT_SOURCE_DIR}/LICENSE)
set(reference_source ${PROJECT_SOURCE_DIR}/docs/reference.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme_source} ${license_source}
  ${reference_source})

if(WIN32)
  # README.txt is the user's guide for Windows, plain text made from the parts
  # of README.md marked for it. Notepad and every Windows editor show CR LF
  # text as lines. The guides' UTF-8 (×, Japanese names) opens as UTF-8 in
  # Notepad of any version only with the byte order mark, not in the ANSI
  # code page.
  include(${PROJECT_SOURCE_DIR}/cmake/plain-text-guide.cmake)
  write_plain_text_guide(${readme_source} ${reference_source} ${CMAKE_BINARY_DIR}/README.txt)
  foreach(pair "docs/reference.md=REFERENCE.txt" "LICENSE=LICENSE.txt")
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 target)
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    if(NOT target STREQUAL "LICENSE.txt")
      string(ASCII 239 187 191 byte_order_mark)
      set(text "${byte_order_mark}${text}")
    endif()
    file(WRITE ${CMAKE_BINARY_DIR}/${target} "${text}")
  endforeach()
  install(TARGETS cmp2bmp cmp-pack RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/REFERENCE.txt
    ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  include(GNUInstallDirs)
  install(TARGETS cmp2bmp cmp-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${readme_source} ${reference_source} ${license_source}
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  foreach(page cmp2bmp.1 cmp-pack.1)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
endif()

set(CPACK_PACKAGE_NAME cmp2bmp)
set(CPACK_PACKAGE_VENDOR "cmp2bmp")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME cmp2bmp-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_RESOURCE_FILE_LICENSE ${license_source})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
