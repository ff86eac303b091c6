// game.toml's [video] fov_scale, the projection's field-of-view scale: read
// on its own so that a bad value costs only this value (with one line on
// standard error), never the whole game description.
#pragma once

// The scale in the file at path: 1.0 (faithful) when the file has none, and
// when the value is not a number > 0 and <= 8 or the file cannot be read.
double psx_projection_scale_load_config(const char *path);
