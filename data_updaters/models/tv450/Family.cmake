# The TV450 cameras: accessor family, template, grid and six definitions.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(calib_converter PRIVATE
  ${dir}/Tv450Definitions.cpp
  ${dir}/Tv450Family.cpp
  ${dir}/Tv450Template.cpp
)
calib_embed_mode_defaults(${dir} data_updaters/models/tv450/Tv450ModeDefaults.h
  TV450KT_LN_V2_1 TV450KT_LN_V2_2 TV450KT_LN_V2_3)

# Writes the mode-defaults images into defaults/; built, never run by the build.
calib_defaults_generator(tv450_defaults_generator
  ${dir}/GenerateTv450Defaults.cpp
  ${dir}/Tv450Template.cpp
)
