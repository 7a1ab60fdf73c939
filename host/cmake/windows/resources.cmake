# The program file's resources (icon group 32512, version information,
# manifest) as an object library that each Windows program links.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VORN_RESOURCE_DIR "${PROJECT_SOURCE_DIR}/src/platform/windows/resources")
set(VORN_RESOURCE_ICON "${CMAKE_BINARY_DIR}/generated/resources/program.ico")
add_custom_command(
  OUTPUT "${VORN_RESOURCE_ICON}"
  COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/tools/resource_icon.py" "${PROJECT_SOURCE_DIR}/icons/icon.ico"
          "${VORN_RESOURCE_ICON}" 32 256
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/resource_icon.py" "${PROJECT_SOURCE_DIR}/icons/icon.ico"
  COMMENT "Choosing the program icon's images"
  VERBATIM)
add_custom_target(vorn_resource_icon DEPENDS "${VORN_RESOURCE_ICON}")
# The version information comes from the project version.
set(VORN_RESOURCE_SCRIPT "${CMAKE_BINARY_DIR}/generated/resources/program.rc")
configure_file("${VORN_RESOURCE_DIR}/program.rc.in" "${VORN_RESOURCE_SCRIPT}" @ONLY)
add_library(vorn_resources OBJECT "${VORN_RESOURCE_SCRIPT}")
add_dependencies(vorn_resources vorn_resource_icon)
set_source_files_properties("${VORN_RESOURCE_SCRIPT}" PROPERTIES
  OBJECT_DEPENDS "${VORN_RESOURCE_ICON};${VORN_RESOURCE_DIR}/program.manifest")
target_include_directories(vorn_resources PRIVATE "${CMAKE_BINARY_DIR}/generated/resources" "${VORN_RESOURCE_DIR}")
