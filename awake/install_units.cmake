# Run by `cmake --install`: fills in the helper's systemd units for the prefix being installed to
# and writes them (below $DESTDIR when set). The install rules set VELMAR_AWAKE_LABEL,
# VELMAR_AWAKE_UNIT_DIR and VELMAR_AWAKE_UNIT_TEMPLATES before this runs.

set(VELMAR_BUNDLE_DIR "${CMAKE_INSTALL_PREFIX}")
set(units "${VELMAR_AWAKE_UNIT_DIR}")
if(NOT IS_ABSOLUTE "${units}")
  set(units "${CMAKE_INSTALL_PREFIX}/${units}")
endif()
foreach(kind socket service)
  set(unit "$ENV{DESTDIR}${units}/${VELMAR_AWAKE_LABEL}.${kind}")
  message(STATUS "Installing: ${unit}")
  configure_file("${VELMAR_AWAKE_UNIT_TEMPLATES}/velmar-awake.${kind}.in" "${unit}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
endforeach()
