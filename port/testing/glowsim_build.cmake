# The unit builds' test build on a simulated unit: glowsign as the unit build
# has it (the same sources, options and C library), but with the file layer
# of glowsim_points.c, which takes the output points to glowsim over its
# socket. Lands in unit/glowsim/glowsign; tests/unit_builds runs it under
# qemu-user against this machine's glowsim.

# file_io.c once more, its calls renamed system_open, ... for the point layer
# to fall back on.
add_library(unit_file_io_as_system OBJECT file_io.c)
set_target_properties(unit_file_io_as_system PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
target_compile_options(unit_file_io_as_system PRIVATE ${GLOW_UNIT_COMMON_OPTIONS} -ffreestanding -fno-builtin)
target_compile_definitions(unit_file_io_as_system PRIVATE
  open=system_open close=system_close read=system_read write=system_write ioctl=system_ioctl)

# The rest of the C library, with the point layer in file_io.c's place.
get_target_property(_glow_libc_sources unit_libc SOURCES)
list(REMOVE_ITEM _glow_libc_sources file_io.c)
add_library(unit_libc_glowsim OBJECT ${_glow_libc_sources} testing/glowsim_points.c)
set_target_properties(unit_libc_glowsim PROPERTIES C_STANDARD 11 C_EXTENSIONS ON)
target_compile_options(unit_libc_glowsim PRIVATE ${GLOW_UNIT_COMMON_OPTIONS} -ffreestanding -fno-builtin)

# glowsign_unit's sources, include folders and options, whatever they are.
add_executable(glowsign_unit_glowsim $<TARGET_PROPERTY:glowsign_unit,SOURCES>)
target_include_directories(glowsign_unit_glowsim PRIVATE $<TARGET_PROPERTY:glowsign_unit,INCLUDE_DIRECTORIES>)
target_compile_options(glowsign_unit_glowsim PRIVATE $<TARGET_PROPERTY:glowsign_unit,COMPILE_OPTIONS>)
target_link_libraries(glowsign_unit_glowsim PRIVATE unit_libc_glowsim unit_file_io_as_system)
target_link_options(glowsign_unit_glowsim PRIVATE $<TARGET_PROPERTY:glowsign_unit,LINK_OPTIONS>)
set_target_properties(glowsign_unit_glowsim PROPERTIES
  OUTPUT_NAME glowsign
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/unit/glowsim)
