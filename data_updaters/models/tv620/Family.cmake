# The TV620 cameras: 64 pages of 512 bytes, structures 1.1, 2.0 and 2.1.
set(dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(calib_converter PRIVATE
  ${dir}/Tv620Definitions.cpp
  ${dir}/Tv620Family.cpp
)
calib_embed_mode_defaults(${dir} data_updaters/models/tv620/Tv620ModeDefaults.h
  TV620YV_LN_V1_1 TV620YV_LN_V2_0 TV620YV_LN_V2_1)

calib_defaults_generator(tv620_defaults_generator ${dir}/GenerateTv620Defaults.cpp)
