# The controller programs: placeholder images generated into the build tree, and the code that
# chooses between them and real images from the firmware folder. Sets OCELLAN_FIRMWARE_SOURCES
# and OCELLAN_FIRMWARE_INCLUDE for the library target.
set(_placeholders ${CMAKE_CURRENT_BINARY_DIR}/firmware/PlaceholderFirmware.inc)
add_custom_command(
  OUTPUT ${_placeholders}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_placeholders}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/firmware/make_placeholders.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/firmware/make_placeholders.cmake
  COMMENT "Generating the placeholder controller programs"
  VERBATIM)
set(OCELLAN_FIRMWARE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/firmware/ControllerFirmware.cpp
  ${_placeholders})
set(OCELLAN_FIRMWARE_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/firmware)
