# SPDX-License-Identifier: MIT
# Run by the install before any file is copied: records in RUDEVADUD_FOLDERS_FILE each folder of
# RUDEVADUD_INSTALL_DIRS (under the prefix, and DESTDIR if set) that the install is about to make,
# with every parent it will make too. Folders recorded by an earlier install are kept.
set(folders "")
if(EXISTS "${RUDEVADUD_FOLDERS_FILE}")
  file(STRINGS "${RUDEVADUD_FOLDERS_FILE}" folders)
endif()
# Recorded without DESTDIR, as cmake's manifest lists the files; the uninstall adds it back.
foreach(dir ${RUDEVADUD_INSTALL_DIRS})
  set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "/$" "" path "${path}")
  while(NOT EXISTS "$ENV{DESTDIR}${path}" AND NOT path STREQUAL "" AND NOT path STREQUAL "/")
    list(APPEND folders "${path}")
    cmake_path(GET path PARENT_PATH path)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
list(JOIN folders "\n" text)
file(WRITE "${RUDEVADUD_FOLDERS_FILE}" "${text}\n")
