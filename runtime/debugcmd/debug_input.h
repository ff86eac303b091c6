// The pad path's reader of the debug input overrides: once per frame,
// after the pads were sampled, it puts a held or timed override, the
// current route step, the host layer, the stick, pad-type and connection
// overrides into the serial port's pads. Nothing changes while no
// override is set.
#ifndef PSX_DEBUG_INPUT_H
#define PSX_DEBUG_INPUT_H

void debug_input_apply(void);
// The same frame's overrides put on the pads again, after the pads were
// sampled once more late in the frame: a route's step and a press's
// frames are counted by debug_input_apply alone.
void debug_input_reapply(void);

#endif
