# Renders TEMPLATE into OUTPUT with only the values given with -D: as CMake
# renders a bundle's Info.plist (both ${NAME} and @NAME@), or with AT_ONLY as
# configure_file(... @ONLY) does.
if(AT_ONLY)
  configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
else()
  configure_file(${TEMPLATE} ${OUTPUT})
endif()
