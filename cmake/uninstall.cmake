# SPDX-License-Identifier: MIT
# The uninstall target: removes every file of the last install (its manifest) and then every
# folder the installs made (recorded by record-install-folders.cmake), deepest first, each only
# if it is empty, so that nothing another program put there goes. Both lists are without DESTDIR:
# an install staged with DESTDIR is uninstalled with the same DESTDIR.
# Usage: [DESTDIR=STAGE] cmake -DRUDEVADUD_BUILD_DIR=BUILD_FOLDER -P uninstall.cmake
set(manifest "${RUDEVADUD_BUILD_DIR}/install_manifest.txt")
set(folders_file "${RUDEVADUD_BUILD_DIR}/install_folders.txt")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing to uninstall: ${manifest} is missing (install first)")
endif()
file(STRINGS "${manifest}" files)
foreach(file ${files})
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
set(folders "")
if(EXISTS "${folders_file}")
  file(STRINGS "${folders_file}" folders)
endif()
# Deepest first: in descending order every folder comes before its parent.
list(SORT folders COMPARE STRING ORDER DESCENDING)
foreach(folder ${folders})
  set(folder "$ENV{DESTDIR}${folder}")
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(GLOB entries LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(entries STREQUAL "")
      message(STATUS "Removing ${folder}/")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
file(REMOVE "${folders_file}" "${manifest}")
